import { Injectable } from '@angular/core';

/** The bridge the desktop shell injects into its pages (window.__KELVRA__). */
interface ShellBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): void;
  emit(event: string, payload?: unknown): Promise<void>;
  relaunch(): Promise<void>;
}

/**
 * The client's one door to the desktop shell. Outside the shell (a browser) every operation
 * does nothing, says so once in the log, and resolves.
 */
@Injectable({ providedIn: 'root' })
export class BridgeService {
  private readonly bridge = (window as unknown as { __KELVRA__?: ShellBridge }).__KELVRA__;
  private warned = false;

  /** Whether the page runs inside the desktop shell. */
  get available(): boolean {
    return this.bridge !== undefined;
  }

  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T | undefined> {
    return this.bridge ? (this.bridge.invoke(command, args) as Promise<T>) : this.absent(command);
  }

  /** Calls `callback` with each payload of `event`; the result is the id for unlisten. */
  listen(event: string, callback: (payload: unknown) => void): Promise<number | undefined> {
    return this.bridge ? this.bridge.listen(event, callback) : this.absent(`listen ${event}`);
  }

  unlisten(event: string, id: number): void {
    this.bridge?.unlisten(event, id);
  }

  emit(event: string, payload: unknown = null): Promise<void> {
    return this.bridge ? this.bridge.emit(event, payload) : this.absent(`emit ${event}`);
  }

  relaunch(): Promise<void> {
    return this.bridge ? this.bridge.relaunch() : this.absent('relaunch');
  }

  private absent(operation: string): Promise<undefined> {
    if (!this.warned) {
      console.info(
        `Not running in the desktop shell: "${operation}" and later shell calls do nothing`,
      );
      this.warned = true;
    }
    return Promise.resolve(undefined);
  }
}
