// The community page's `mine` tab until the creation studio takes its place.
export const StudioSlot = () => <section class="cm-studio-slot" data-key="studio" />;
