// Loaded on the first press of the voice toggle, as a chunk of its own: the
// voice input's machine with its recorder, which a chat that is only typed
// in never needs.
import { VoiceInput, type VoiceDeps } from './voice-input';
import { recordVoice } from './voice-recorder';

export function createVoiceInput(deps: Omit<VoiceDeps, 'record'>): VoiceInput {
  return new VoiceInput({ ...deps, record: recordVoice });
}
