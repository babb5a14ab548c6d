import { TestBed } from '@angular/core/testing';
import { LoadingController } from '@ionic/angular';

import { SpinnerService } from './spinner.service';

/** Overlays as Ionic keeps them: a stack; presenting takes a moment, as animating in does. */
class Overlays {
  stack: { message: string; dismiss: () => Promise<boolean> }[] = [];
  async create(options: { message: string }) {
    const overlay = {
      message: options.message,
      present: () =>
        new Promise<void>((done) => setTimeout(() => (this.stack.push(overlay), done()), 50)),
      dismiss: async () => {
        this.stack = this.stack.filter((o) => o !== overlay);
        return true;
      },
    };
    return overlay;
  }
  async getTop() {
    return this.stack[this.stack.length - 1];
  }
}

describe('SpinnerService', () => {
  let overlays: Overlays;
  let spinner: SpinnerService;

  beforeEach(() => {
    vi.useFakeTimers();
    overlays = new Overlays();
    TestBed.configureTestingModule({
      providers: [{ provide: LoadingController, useValue: overlays }],
    });
    spinner = TestBed.inject(SpinnerService);
  });
  afterEach(() => vi.useRealTimers());

  it('leaves nothing on screen when dismissed before the overlay appeared', async () => {
    void spinner.showSpinner('test');
    spinner.dismissSpinner('test');
    await vi.advanceTimersByTimeAsync(1000);
    expect(overlays.stack).toHaveLength(0);
  });

  it('closes after the delay asked for', async () => {
    const shown = spinner.showSpinner('test', 'Registering...');
    await vi.advanceTimersByTimeAsync(50);
    await shown;
    expect(overlays.stack.map((o) => o.message)).toEqual(['Registering...']);
    spinner.dismissSpinner('test', 500);
    await vi.advanceTimersByTimeAsync(499);
    expect(overlays.stack).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(overlays.stack).toHaveLength(0);
  });

  it('needs one dismissal per show, and ignores dismissals with nothing shown', async () => {
    spinner.dismissSpinner('nothing shown');
    const outer = spinner.showSpinner('outer');
    await vi.advanceTimersByTimeAsync(50);
    await outer;
    await spinner.showSpinner('inner');
    expect(overlays.stack).toHaveLength(1);
    spinner.dismissSpinner('inner');
    await vi.advanceTimersByTimeAsync(2000);
    expect(overlays.stack).toHaveLength(1);
    spinner.dismissSpinner('outer');
    await vi.advanceTimersByTimeAsync(0);
    expect(overlays.stack).toHaveLength(0);
  });
});
