// The capture and pin views (one module, two mount functions). Their
// content arrives with the capture feature.
import './capture.css';

export async function mountCapture(app: HTMLElement): Promise<void> {
  app.dataset.view = 'capture';
}

export async function mountPin(app: HTMLElement): Promise<void> {
  app.dataset.view = 'pin';
}
