// The house's switch: a checkbox drawn as a sliding knob. It shows the state
// its owner holds, not the press, so a refused change never leaves it on the
// wrong side; the owner's next draw moves it.
import './switch.css';

export interface SwitchProps {
  label: string;
  on: boolean;
  disabled?: boolean;
  // The data attributes that name the switch, e.g. { 'data-setting': 'music' }.
  attrs: Record<`data-${string}`, string>;
  onToggle(): void;
}

export function Switch({ label, on, disabled = false, attrs, onToggle }: SwitchProps) {
  return (
    <label class="g-switch">
      <input
        type="checkbox"
        role="switch"
        {...attrs}
        aria-label={label}
        checked={on}
        disabled={disabled}
        onChange={(event) => {
          event.currentTarget.checked = on;
          onToggle();
        }}
      />
      <span aria-hidden="true" />
    </label>
  );
}
