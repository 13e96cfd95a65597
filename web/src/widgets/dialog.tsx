// A modal dialog on the native <dialog>: the browser keeps the focus inside
// and the page behind inert; Escape and a form with method="dialog" close it
// through `onClose`, so the owner's state stays the one truth of `open`.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  label: string;
  class?: string;
  children?: ComponentChildren;
}

export function Dialog({ open, onClose, label, class: className, children }: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) dialog.showModal();
    if (!open && dialog.open) dialog.close();
  }, [open]);
  return (
    <dialog
      ref={ref}
      class={className}
      aria-label={label}
      onCancel={(event) => {
        // Escape: the owner decides, the dialog follows `open`.
        event.preventDefault();
        onClose();
      }}
      onClose={() => {
        if (open) onClose();
      }}
    >
      {open ? children : null}
    </dialog>
  );
}
