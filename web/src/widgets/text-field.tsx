// The text fields of the views, one line (`TextField`) or several
// (`TextArea`): uncontrolled (the page never writes a field while an input
// method composes in it, which would break the composition), with the one
// composition guard on Enter and Escape. Every text box of every view is one
// of these.
import type { CSSProperties, Ref } from 'preact';
import { useCallback, useLayoutEffect, useRef } from 'preact/hooks';

type Field = HTMLInputElement | HTMLTextAreaElement;
type KeyFacts = Pick<KeyboardEvent, 'isComposing' | 'keyCode'>;

// An input method's composition in one field. The Enter that confirms a
// composition must never count as an Enter of the page. WebKitGTK 2.50 with
// IBus or fcitx5 (measured) sends it as a keydown "Unidentified" with keyCode
// 229 and `isComposing: true`, before the `compositionend`; where the
// composition ends first (as reported from other set-ups), the Enter follows
// with `isComposing: false`, and only its keyCode 229, or its coming in the
// same task as the `compositionend`, tells it apart from an Enter that sends.
export class CompositionGuard {
  private composing = false;
  private ending = false;

  start(): void {
    this.composing = true;
  }

  end(): void {
    this.composing = false;
    this.ending = true;
    setTimeout(() => (this.ending = false), 0);
  }

  // True while a composition runs or has just ended in this task.
  get active(): boolean {
    return this.composing || this.ending;
  }

  // True for a key that belongs to a composition.
  holds(event: KeyFacts): boolean {
    return this.active || event.isComposing || event.keyCode === 229;
  }

  // Puts `text` into the field unless the player is composing there (the
  // field catches up at the next write after the composition).
  write(field: Field | null, text: string): void {
    if (field && !this.active && field.value !== text) field.value = text;
  }
}

export function useCompositionGuard(): CompositionGuard {
  return useRef(new CompositionGuard()).current;
}

// What a keydown in a text field does.
export type FieldKey = 'enter' | 'newline' | 'escape' | null;

export function fieldKey(event: KeyFacts & Pick<KeyboardEvent, 'key' | 'shiftKey'>, guard: CompositionGuard): FieldKey {
  if (event.key !== 'Enter' && event.key !== 'Escape') return null;
  if (guard.holds(event)) return null;
  if (event.key === 'Escape') return 'escape';
  return event.shiftKey ? 'newline' : 'enter';
}

interface FieldProps<E extends Field> {
  name?: string;
  // The field's accessible name, and its placeholder unless one is given.
  label: string;
  placeholder?: string;
  class?: string;
  // Where a field is placed and lettered at run time (the capture's text box).
  style?: CSSProperties;
  invalid?: boolean;
  hidden?: boolean;
  disabled?: boolean;
  autoFocus?: boolean;
  maxLength?: number;
  spellcheck?: boolean;
  defaultValue?: string;
  // What the owner holds for the field: written in (through the guard)
  // whenever it changes and differs from what the field shows, so a saved or
  // restored value reaches a field that stays mounted while the player types.
  value?: string;
  keyshortcuts?: string;
  inputRef?: Ref<E>;
  // Shared with the owner when it writes the field itself (`guard.write`).
  guard?: CompositionGuard;
  // Every finished edit: a key, a paste, a confirmed composition (never the
  // text an input method still composes). May rewrite the field's value
  // (cleaning what was typed).
  onEdit?: (field: E) => void;
  // Enter without Shift that is not part of a composition (the Enter itself
  // never submits a form on its own).
  onEnter?: (field: E) => void;
  // Escape that does not cancel a composition.
  onEscape?: (field: E) => void;
  onFocus?: () => void;
  onBlur?: () => void;
}

// The attributes and handlers both kinds of field share. A one-line field
// swallows every Enter (a form would take it as a submit); a text area lets
// Shift+Enter and a composition's Enter through.
function useFieldHandlers<E extends Field>(props: FieldProps<E>, swallowEnter: boolean) {
  const own = useCompositionGuard();
  const guard = props.guard ?? own;
  const [field, attach] = useFieldElement(props.inputRef);
  const classes = [props.class ?? '', props.invalid ? 'is-invalid' : ''].filter(Boolean).join(' ');
  // The `autofocus` attribute acts once in a document's life, so a field
  // shown a second time would open without the keyboard: focus it ourselves
  // each time it is shown with focus asked.
  const shown = props.autoFocus === true && !props.hidden && !props.disabled;
  useLayoutEffect(() => {
    if (shown && field.current) focusAtEnd(field.current);
  }, [shown, field]);
  useLayoutEffect(() => {
    if (props.value !== undefined) guard.write(field.current, props.value);
  }, [props.value, guard, field]);
  return {
    ref: attach,
    name: props.name,
    class: classes || undefined,
    style: props.style,
    placeholder: props.placeholder ?? props.label,
    'aria-label': props.label,
    'aria-invalid': props.invalid ? ('true' as const) : undefined,
    'aria-keyshortcuts': props.keyshortcuts,
    hidden: props.hidden,
    disabled: props.disabled,
    maxLength: props.maxLength,
    spellcheck: props.spellcheck,
    defaultValue: props.defaultValue ?? props.value,
    onFocus: props.onFocus,
    onBlur: props.onBlur,
    onCompositionStart: () => guard.start(),
    onCompositionEnd: (event: CompositionEvent) => {
      guard.end();
      props.onEdit?.(event.currentTarget as E);
    },
    onInput: (event: InputEvent) => {
      if (!event.isComposing && !guard.active) props.onEdit?.(event.currentTarget as E);
    },
    onKeyDown: (event: KeyboardEvent) => {
      const field = event.currentTarget as E;
      const key = fieldKey(event, guard);
      // An Enter or Escape the input method took is none of the page's
      // business (a page-wide Escape must not go back while it cancels a
      // composition).
      if ((event.key === 'Enter' || event.key === 'Escape') && key === null) event.stopPropagation();
      if (event.key === 'Enter' && (swallowEnter || (key === 'enter' && props.onEnter))) event.preventDefault();
      if (key === 'enter') props.onEnter?.(field);
      if (key === 'escape' && props.onEscape) {
        event.preventDefault();
        props.onEscape(field);
      }
    },
  };
}

// WebKit selects a text box's whole text when a script focuses it, where the
// `autofocus` attribute leaves the caret at its end: a prefilled name would be
// replaced by the first key. The caret goes to the end, as the attribute puts it.
function focusAtEnd(field: Field) {
  field.focus();
  // An e-mail box has no selection to move (its selectionStart is null).
  if (field.selectionStart === null) return;
  const end = field.value.length;
  if (field.selectionStart !== end || field.selectionEnd !== end) field.setSelectionRange(end, end);
}

// The field's element for the field itself, handed on to the owner's ref.
function useFieldElement<E extends Field>(owner: Ref<E> | undefined) {
  const element = useRef<E | null>(null);
  const ownerRef = useRef(owner);
  ownerRef.current = owner;
  const attach = useCallback((node: E | null) => {
    element.current = node;
    const to = ownerRef.current;
    if (typeof to === 'function') to(node);
    else if (to) to.current = node;
  }, []);
  return [element, attach] as const;
}

export interface TextFieldProps extends FieldProps<HTMLInputElement> {
  type?: 'text' | 'email';
  autocomplete?: string;
  inputMode?: 'text' | 'numeric' | 'email' | 'tel' | 'url' | 'search';
  autocapitalize?: 'off' | 'none' | 'on' | 'sentences' | 'words' | 'characters';
}

export function TextField(props: TextFieldProps) {
  const handlers = useFieldHandlers(props, !!props.onEnter);
  return (
    <input
      {...handlers}
      // Preact types each input kind apart; a text and an e-mail field take
      // the same attributes here.
      type={(props.type ?? 'text') as 'text'}
      autocomplete={props.autocomplete}
      inputMode={props.inputMode}
      autocapitalize={props.autocapitalize}
    />
  );
}

export interface TextAreaProps extends FieldProps<HTMLTextAreaElement> {
  rows?: number;
}

export function TextArea(props: TextAreaProps) {
  const handlers = useFieldHandlers(props, false);
  return <textarea {...handlers} rows={props.rows} />;
}
