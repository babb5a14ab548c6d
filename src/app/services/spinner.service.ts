import { Injectable, inject } from '@angular/core';
import { LoadingController } from '@ionic/angular';

/** After this long, an overlay that was dismissed before it appeared is closed anyway. */
const forcedDismissalMs = 1000;

/**
 * The busy indicator: one overlay for the whole client. Nested requests are counted: each
 * showSpinner needs its own dismissSpinner, and the overlay closes with the last one.
 */
@Injectable({ providedIn: 'root' })
export class SpinnerService {
  private readonly loading = inject(LoadingController);
  private shown = 0;
  private overlay: HTMLIonLoadingElement | null = null;

  /** Whether the indicator is meant to be on screen. */
  get isShowing(): boolean {
    return this.shown > 0;
  }

  async showSpinner(location: string, message = 'Loading...'): Promise<void> {
    console.log(`spinner shown by ${location}`);
    setTimeout(() => this.forceDismissal(), forcedDismissalMs);
    this.shown++;
    if (this.shown > 1 && this.overlay) {
      this.overlay.message = message;
      return;
    }
    const overlay = await this.loading.create({
      spinner: 'circles',
      message,
      cssClass: ['custom-class', 'custom-loading'],
      translucent: true,
      backdropDismiss: false,
      duration: 1_000_000_000,
    });
    this.overlay = overlay;
    await overlay.present();
    // Dismissed while it was being created: it must not stay.
    if (this.shown === 0) await this.close();
  }

  /** Changes the text of the indicator on screen (long work reporting its progress). */
  setMessage(message: string): void {
    if (this.overlay) this.overlay.message = message;
  }

  dismissSpinner(location: string, delay = 0): void {
    if (this.shown === 0) return;
    const dismiss = () => {
      if (this.shown === 0) return;
      this.shown--;
      console.log(`spinner dismissed by ${location}`);
      if (this.shown === 0) void this.close();
    };
    if (delay > 0) setTimeout(dismiss, delay);
    else dismiss();
  }

  private forceDismissal(): void {
    if (this.shown === 0) void this.close();
  }

  private async close(): Promise<void> {
    this.overlay = null;
    const top = await this.loading.getTop();
    if (top) await top.dismiss().catch(() => undefined);
  }
}
