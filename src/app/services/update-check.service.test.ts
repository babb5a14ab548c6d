import { collapseSpaces } from './alert.service';
import { progressMessage, updateAlert } from './update-check.service';

describe('update check', () => {
  it('shows the update message on one line', () => {
    expect(collapseSpaces(updateAlert.message)).toBe(
      'A new update is available. Please click on update to continue using the app. Please note the app will close and relaunch once the update is completed',
    );
    expect(updateAlert.header).toBe('Update Avaialble');
  });

  it('reports download progress when the size is known', () => {
    expect(progressMessage(512, 2048)).toBe('Downloading update... 25%');
    expect(progressMessage(2048, 2048)).toBe('Downloading update... 100%');
    expect(progressMessage(512, null)).toBe('Loading...');
  });
});
