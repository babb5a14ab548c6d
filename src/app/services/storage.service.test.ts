import { StorageService } from './storage.service';
import { ThemeService } from './theme.service';
import { TestBed } from '@angular/core/testing';
import { light, lightBlue } from '../classes/theme';

describe('StorageService', () => {
  it('keeps values as JSON text: plain data back, dates as ISO text, null when absent', async () => {
    const storage = TestBed.inject(StorageService);
    await storage.clearAll();
    const when = new Date('2026-12-15T10:00:00.000Z');
    await storage.set('record', { created: when, level1: 2, nested: { ok: true } });
    expect(await storage.get('record')).toEqual({
      created: '2026-12-15T10:00:00.000Z',
      level1: 2,
      nested: { ok: true },
    });
    expect(await storage.get('never-written')).toBeNull();
    await storage.set('userDetails', { id: 'u1' });
    await storage.clearAll();
    expect(await storage.get('userDetails')).toBeNull();
  });
});

describe('ThemeService', () => {
  it('stores the chosen theme and leaves properties a theme lacks as they were', async () => {
    const themes = TestBed.inject(ThemeService);
    await TestBed.inject(StorageService).clearAll();
    expect(themes.activeTheme.name).toBe('darkBlueBlack');
    expect(await themes.getCurrentThemeAsString()).toBe('light');
    await themes.setLightTheme();
    await themes.setLightBlueTheme();
    const root = document.documentElement.style;
    expect(root.getPropertyValue('--foreground-dark')).toBe(light.properties['--foreground-dark']);
    expect(root.getPropertyValue('--background-secondary')).toBe(
      lightBlue.properties['--background-secondary'],
    );
    expect(await themes.getCurrentThemeAsString()).toBe('lightBlue');
  });
});
