// The small pieces the creation studio's screens and tabs share: rows of
// chips, labelled parts of a form, the working dots and its text fields,
// whose edits go into the studio's forms.
import type { ComponentChildren } from 'preact';
import { TextArea, TextField } from '../../widgets/text-field';
import type { StudioField, StudioModel, StudioState } from './studio-model';

export interface StudioProps {
  studio: StudioModel;
  state: StudioState;
}

// A choice among a few values, as a row of chips.
export function Chips<T extends string | number>(props: {
  values: readonly T[];
  current: T;
  label: (value: T) => string;
  action: string;
  disabled?: boolean;
  onPick: (value: T) => void;
}) {
  return (
    <div class="st-chips" role="group">
      {props.values.map((value) => (
        <button
          key={String(value)}
          type="button"
          class="g-chip"
          aria-pressed={value === props.current}
          data-cm={props.action}
          data-value={String(value)}
          disabled={props.disabled}
          onClick={() => props.onPick(value)}
        >
          {props.label(value)}
        </button>
      ))}
    </div>
  );
}

// A labelled part of a form (a field or a row of chips), not a <label>: a
// click on its text must not press its first chip.
export function Field(props: { label: string; hint?: string; children: ComponentChildren }) {
  return (
    <div class="st-field">
      <span class="st-label">{props.label}</span>
      {props.children}
      {props.hint && <small class="st-hint">{props.hint}</small>}
    </div>
  );
}

export function Dots() {
  return (
    <span class="st-dots" aria-hidden="true">
      <i />
      <i />
      <i />
    </span>
  );
}

// A text field of the studio: its value goes into the matching form.
export function StudioText(props: {
  studio: StudioModel;
  field: StudioField;
  label: string;
  value: string;
  max: number;
  rows?: number;
  number?: boolean;
  autoFocus?: boolean;
}) {
  const common = {
    class: 'g-field',
    name: props.field,
    label: props.label,
    maxLength: props.max,
    defaultValue: props.value,
    autoFocus: props.autoFocus,
    onEdit: (field: HTMLInputElement | HTMLTextAreaElement) => props.studio.input(props.field, field.value),
  };
  return props.rows ? (
    <TextArea {...common} rows={props.rows} />
  ) : (
    <TextField {...common} inputMode={props.number ? 'numeric' : undefined} />
  );
}
