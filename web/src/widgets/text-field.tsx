// The one text field of the views: uncontrolled (the page never writes the
// field while the player types, which would break an input method's
// composition), with the shared composition guard on Enter.
import type { Ref } from 'preact';
import { useRef } from 'preact/hooks';

// True for a key that belongs to an input method's composition. WebKit ends
// the composition before the keydown of the Enter that confirms it, so that
// keydown says `isComposing: false` and only its keyCode 229 tells.
export function isCompositionKey(event: Pick<KeyboardEvent, 'isComposing' | 'keyCode'>, composing = false): boolean {
  return composing || event.isComposing || event.keyCode === 229;
}

export interface TextFieldProps {
  name: string;
  label: string;
  type?: 'text' | 'email';
  class?: string;
  invalid?: boolean;
  hidden?: boolean;
  disabled?: boolean;
  autocomplete?: string;
  inputMode?: 'text' | 'numeric' | 'email' | 'tel' | 'url' | 'search';
  autocapitalize?: 'off' | 'none' | 'on' | 'sentences' | 'words' | 'characters';
  spellcheck?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  // Every edit; may rewrite the field's value (cleaning what was typed).
  onEdit?: (input: HTMLInputElement) => void;
  // Enter that is not part of a composition (the Enter itself never submits
  // a form on its own).
  onEnter?: (input: HTMLInputElement) => void;
}

export function TextField(props: TextFieldProps) {
  const composing = useRef(false);
  const classes = [props.class ?? '', props.invalid ? 'is-invalid' : ''].filter(Boolean).join(' ');
  return (
    <input
      ref={props.inputRef}
      name={props.name}
      // Preact types each input kind apart; a text and an e-mail field take
      // the same attributes here.
      type={(props.type ?? 'text') as 'text'}
      class={classes}
      placeholder={props.label}
      aria-label={props.label}
      aria-invalid={props.invalid ? 'true' : undefined}
      hidden={props.hidden}
      disabled={props.disabled}
      autocomplete={props.autocomplete}
      inputMode={props.inputMode}
      autocapitalize={props.autocapitalize}
      spellcheck={props.spellcheck}
      onCompositionStart={() => (composing.current = true)}
      onCompositionEnd={() => (composing.current = false)}
      onInput={(event) => props.onEdit?.(event.currentTarget)}
      onKeyDown={(event) => {
        if (event.key !== 'Enter' || !props.onEnter) return;
        event.preventDefault();
        if (isCompositionKey(event, composing.current)) return;
        props.onEnter(event.currentTarget);
      }}
    />
  );
}
