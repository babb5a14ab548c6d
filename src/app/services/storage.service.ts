import { Injectable } from '@angular/core';
import { Drivers, Storage } from '@ionic/storage';

/**
 * The local store: the web view's IndexedDB, else its local storage. Every value is kept as
 * its JSON text, so a value comes back as plain data (dates as ISO text, backend timestamps
 * as {seconds, nanoseconds}). A key that holds nothing reads as null.
 */
@Injectable({ providedIn: 'root' })
export class StorageService {
  isReady = false;
  private store: Storage | null = null;
  private opening: Promise<void> | null = null;

  constructor() {
    void this.init();
  }

  /** Opens (creating when needed) the store; every other operation waits for it. */
  init(): Promise<void> {
    this.opening ??= (async () => {
      const store = new Storage({
        name: 'kelvra',
        storeName: 'keyvalue',
        driverOrder: [Drivers.IndexedDB, Drivers.LocalStorage],
      });
      this.store = await store.create();
      this.isReady = true;
    })().catch((error) => {
      this.opening = null; // a later init may try again
      throw error;
    });
    return this.opening;
  }

  async set(key: string, value: unknown): Promise<void> {
    await (await this.open()).set(key, JSON.stringify(value));
  }

  /** The parsed value, or null. A stored text that is not JSON fails. */
  async get<T = any>(key: string): Promise<T | null> {
    const text = await (await this.open()).get(key);
    return text === null || text === undefined ? null : (JSON.parse(text) as T);
  }

  async remove(key: string): Promise<void> {
    await (await this.open()).remove(key);
  }

  async clearAll(): Promise<void> {
    await (await this.open()).clear();
  }

  /** Every key, for tests and diagnostics. */
  async keys(): Promise<string[]> {
    return (await this.open()).keys();
  }

  private async open(): Promise<Storage> {
    await this.init();
    return this.store!;
  }
}
