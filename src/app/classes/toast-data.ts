/** What a toast shows, in which palette colour and for how long. */
export class ToastData {
  toastText = '';
  toastColor?: string;
  toastDuration = 2000;

  constructor(toastText = '', toastColor?: string, toastDuration = 2000) {
    this.toastText = toastText;
    this.toastColor = toastColor;
    this.toastDuration = toastDuration;
  }
}
