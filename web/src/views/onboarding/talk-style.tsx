// The talk style step of the meeting: a carousel through the survey's talk
// styles with each style's sample lines as her bubbles. For the player's own
// style the step asks how she speaks and three example exchanges, whose
// answers then stand in for the samples. A finished edit (the shared text
// field's) is cut to its limit in code points.
import type { ExamplePair, Persona, PersonaCustom } from '../../bridge-map';
import { playerCopy } from '../../i18n';
import { Icon } from '../../widgets/game-icons';
import { TextArea, TextField } from '../../widgets/text-field';
import { clipCodePoints, countLabel, CUSTOM_TALK_STYLE, PERSONA_LIMITS, speechMissing } from './rules';
import { serviceCopy } from './survey';

const EXAMPLE_SLOTS = 3;

// The first three pairs, empty ones filling the slots the draft lacks.
function exampleSlots(custom: PersonaCustom): ExamplePair[] {
  const slots = Math.max(EXAMPLE_SLOTS, custom.examples.length);
  return Array.from({ length: slots }, (_, i) => custom.examples[i] ?? { user: '', her: '' });
}

// The field's text cut to its limit; the field shows the cut text too.
function clipField(field: HTMLInputElement | HTMLTextAreaElement, limit: number): string {
  const clipped = clipCodePoints(field.value, limit);
  if (clipped !== field.value) field.value = clipped;
  return clipped;
}

function sampleLines(style: string, custom: PersonaCustom): string[] {
  if (style === CUSTOM_TALK_STYLE) return custom.examples.map((pair) => pair.her).filter((her) => her.trim() !== '');
  return serviceCopy(`persona.talk.${style}.sample`, '')
    .split('\n')
    .filter((line) => line.trim() !== '');
}

interface Props {
  styles: readonly string[];
  draft: Persona;
  name: string;
  onDraft: (draft: Persona) => void;
}

export function TalkStyle({ styles, draft, name, onDraft }: Props) {
  const at = Math.max(0, styles.indexOf(draft.talkStyle));
  const style = styles[at] ?? draft.talkStyle;
  const neighbour = (by: number) => styles[(at + by + styles.length) % styles.length] ?? style;
  const move = (by: number) => onDraft({ ...draft, talkStyle: neighbour(by) });
  // The arrows are named by the style they lead to.
  const leadsTo = (by: number) => serviceCopy(`persona.talk.${neighbour(by)}`, neighbour(by));
  const setCustom = (change: Partial<PersonaCustom>) => onDraft({ ...draft, custom: { ...draft.custom, ...change } });
  const setPair = (index: number, side: keyof ExamplePair, text: string) =>
    setCustom({ examples: exampleSlots(draft.custom).map((pair, i) => (i === index ? { ...pair, [side]: text } : pair)) });

  return (
    <>
      <div class="mt-carousel" data-style={style}>
        <button
          type="button"
          class="mt-arrow"
          data-action="prev-style"
          aria-label={leadsTo(-1)}
          disabled={styles.length < 2}
          onClick={() => move(-1)}
        >
          <Icon name="back" />
        </button>
        <strong>{serviceCopy(`persona.talk.${style}`, style)}</strong>
        <button
          type="button"
          class="mt-arrow"
          data-action="next-style"
          aria-label={leadsTo(1)}
          disabled={styles.length < 2}
          onClick={() => move(1)}
        >
          <Icon name="forward" />
        </button>
      </div>
      <ol class="mt-style-dots">
        {styles.map((s, i) => (
          <li key={s} class={i === at ? 'is-now' : ''} />
        ))}
      </ol>
      <div class="mt-samples">
        {sampleLines(style, draft.custom).map((line, i) => (
          <p key={`${style}-${i}`} class="mt-her">
            {line}
          </p>
        ))}
      </div>
      {style === CUSTOM_TALK_STYLE && (
        <div class="mt-custom">
          <TextArea
            name="speech"
            rows={3}
            label={playerCopy('persona.custom.speech.hint')}
            defaultValue={draft.custom.speech}
            onEdit={(field) => setCustom({ speech: clipField(field, PERSONA_LIMITS.speech) })}
          />
          <span class="mt-count">{countLabel(draft.custom.speech, PERSONA_LIMITS.speech)}</span>
          {speechMissing(draft) && <p class="ob-warn">{playerCopy('persona.custom.speech.required')}</p>}
          {exampleSlots(draft.custom)
            .slice(0, EXAMPLE_SLOTS)
            .map((pair, i) => (
              <div key={i} class="mt-pair">
                <TextField
                  name={`example-${i}-user`}
                  label={playerCopy('persona.custom.examples.user')}
                  defaultValue={pair.user}
                  onEdit={(field) => setPair(i, 'user', clipField(field, PERSONA_LIMITS.example))}
                />
                <TextField
                  name={`example-${i}-her`}
                  label={playerCopy('persona.custom.examples.her', { name })}
                  defaultValue={pair.her}
                  onEdit={(field) => setPair(i, 'her', clipField(field, PERSONA_LIMITS.example))}
                />
              </div>
            ))}
        </div>
      )}
    </>
  );
}
