// The capture and pin views (one module, two components). Their content
// arrives with the capture feature.
import type { ViewProps } from '../../shell';
import './capture.css';

export function CaptureView(_props: ViewProps) {
  return null;
}

export function PinView(_props: ViewProps) {
  return null;
}
