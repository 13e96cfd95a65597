// The community page's `mine` tab: the creation studio.
export { StudioPage as StudioSlot, type StudioPageProps as StudioSlotProps } from './studio';
