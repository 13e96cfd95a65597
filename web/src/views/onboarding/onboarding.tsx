// The view of the first-run window. Its content arrives with the view's own
// feature; until then it renders the language picker only, so that the page
// shell, the catalogue, the in-place locale change and the window's life can
// be exercised end to end.
import type { ViewProps } from '../../shell';
import './onboarding.css';
import '../../widgets/character-access.css';

export function OnboardingView({ picker }: ViewProps) {
  return <>{picker}</>;
}
