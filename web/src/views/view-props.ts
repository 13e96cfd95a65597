// What the page shell hands every view's component. The views import it
// from here rather than from the shell, which imports the views.
import type { ComponentChild, FunctionComponent } from 'preact';

export interface ViewProps {
  // The language picker, for the view to place (null when it has none).
  picker: ComponentChild;
}

export type View = FunctionComponent<ViewProps>;
