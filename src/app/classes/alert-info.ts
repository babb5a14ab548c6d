import { AlertType } from '../shared/enums';

/** What an alert shows. The alert service picks the buttons by the operation called. */
export class AlertInfo {
  header = '';
  subHeader = '';
  message = '';
  error?: unknown;
  type?: AlertType;

  constructor(init: Partial<AlertInfo> = {}) {
    Object.assign(this, init);
  }
}
