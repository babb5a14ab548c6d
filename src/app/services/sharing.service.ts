import { Injectable } from '@angular/core';

/** Hands a text to the platform's share facility; fails where there is none (the desktop). */
@Injectable({ providedIn: 'root' })
export class SharingService {
  async shareMessage(message: string): Promise<void> {
    if (typeof navigator.share !== 'function') {
      throw new Error('this platform has no share facility');
    }
    await navigator.share({ text: message });
  }
}
