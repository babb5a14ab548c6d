import { Injectable, inject } from '@angular/core';

import { environment } from '../../environments/environment';
import { AlertInfo } from '../classes/alert-info';
import { AlertService } from './alert.service';
import { BridgeService } from './bridge.service';
import { SpinnerService } from './spinner.service';

const prefix = 'kelvra://';

interface UpdateStatus {
  status: string;
  error: string | null;
}

interface UpdateManifest {
  version: string;
  date: string | null;
  body: string;
}

export const updateAlert = new AlertInfo({
  header: 'Update Avaialble',
  subHeader: '',
  message: [
    'A new update is available. Please',
    '        click on update to continue using the app. Please ',
    '        note the app will close and relaunch once the update ',
    '        is completed',
  ].join('\n'),
});

/** "Downloading update... 45%" once the size is known. */
export function progressMessage(received: number, total: number | null): string {
  return total
    ? `Downloading update... ${Math.min(100, Math.floor((received * 100) / total))}%`
    : 'Loading...';
}

/**
 * The desktop client's update check, once per start: ask the shell, offer the update, and
 * on acceptance install it and start the new version.
 */
@Injectable({ providedIn: 'root' })
export class UpdateCheckService {
  private readonly bridge = inject(BridgeService);
  private readonly alerts = inject(AlertService);
  private readonly spinner = inject(SpinnerService);

  async run(): Promise<void> {
    if (environment.appMode.platform !== 'desktop' || !this.bridge.available) return;
    await this.bridge.listen(`${prefix}update-status`, (payload) => {
      const { status, error } = payload as UpdateStatus;
      console.log('update status:', status, error ?? '');
      if (status === 'ERROR') console.log('update error:', error);
    });
    let found: UpdateManifest | null;
    try {
      found = await this.check();
    } catch (error) {
      console.log('update check failed:', error);
      return;
    }
    if (!found) return;
    await this.alerts.presentUpdateAlert(updateAlert);
    await this.spinner.showSpinner('UpdateCheckService');
    try {
      await this.install();
    } catch (error) {
      this.spinner.dismissSpinner('UpdateCheckService');
      await this.alerts.presentOkAlert(
        new AlertInfo({
          header: 'Update Failed',
          message: `The update could not be installed (${String((error as Error).message ?? error)}). The app keeps working with the installed version.`,
        }),
      );
      return;
    }
    await this.bridge.relaunch();
    console.log('App has been relaunched');
  }

  /** The offered update, or null when the installed version is the newest. */
  private check(): Promise<UpdateManifest | null> {
    return new Promise((resolve, reject) => {
      const ids: [string, number | undefined][] = [];
      const end = () =>
        ids.forEach(([event, id]) => id !== undefined && this.bridge.unlisten(event, id));
      void Promise.all([
        this.bridge.listen(`${prefix}update-available`, (payload) => {
          end();
          resolve(payload as UpdateManifest);
        }),
        this.bridge.listen(`${prefix}update-status`, (payload) => {
          const { status, error } = payload as UpdateStatus;
          if (status === 'UPTODATE') {
            end();
            resolve(null);
          } else if (error) {
            end();
            reject(new Error(error));
          }
        }),
      ]).then(([available, status]) => {
        ids.push([`${prefix}update-available`, available], [`${prefix}update-status`, status]);
        return this.bridge.emit(`${prefix}update`);
      });
    });
  }

  private install(): Promise<void> {
    return new Promise((resolve, reject) => {
      let received = 0;
      void Promise.all([
        this.bridge.listen(`${prefix}update-download-progress`, (payload) => {
          const { chunkLength, contentLength } = payload as {
            chunkLength: number;
            contentLength: number | null;
          };
          received += chunkLength;
          this.spinner.setMessage(progressMessage(received, contentLength));
        }),
        this.bridge.listen(`${prefix}update-status`, (payload) => {
          const { status, error } = payload as UpdateStatus;
          if (status === 'DONE') resolve();
          else if (error) reject(new Error(error));
        }),
      ]).then(() => this.bridge.emit(`${prefix}update-install`));
    });
  }
}
