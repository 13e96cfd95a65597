// The text model of a message box (its keys are the text field's).
import { errorMessage } from '../player-errors';

export type Send = (text: string) => Promise<unknown>;

export class Composer {
  text = '';
  sending = false;
  failed = false;
  failure: string | null = null;
  revision = 0;

  edit(text: string): void {
    this.text = text;
    this.revision += 1;
    this.failed = false;
    this.failure = null;
  }

  submit(send: Send): Promise<boolean> {
    const revision = this.revision;
    return this.deliver(
      this.text,
      send,
      () => {
        if (this.revision === revision) this.edit('');
      },
      () => {},
    );
  }

  say(text: string, send: Send): Promise<boolean> {
    return this.deliver(
      text,
      send,
      () => {},
      () => {
        const kept = this.text.replace(/\s+$/u, '');
        const added = text.trim();
        this.edit([kept, added].filter((part) => part !== '').join('\n'));
      },
    );
  }

  private async deliver(text: string, send: Send, onSuccess: () => void, onFailure: () => void): Promise<boolean> {
    const trimmed = text.trim();
    if (this.sending || trimmed === '') return false;
    this.sending = true;
    this.failed = false;
    this.failure = null;
    try {
      await send(trimmed);
      onSuccess();
      return true;
    } catch (error) {
      onFailure();
      this.failed = true;
      this.failure = errorMessage(error);
      return false;
    } finally {
      this.sending = false;
    }
  }
}
