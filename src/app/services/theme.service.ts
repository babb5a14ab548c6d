import { Injectable, inject } from '@angular/core';

import { Theme, dark, darkBlue, darkBlueBlack, light, lightBlue } from '../classes/theme';
import { StorageKey } from '../shared/enums';
import { StorageService } from './storage.service';

/** The colour theme: style properties set on the document root, the choice kept in the store. */
@Injectable({ providedIn: 'root' })
export class ThemeService {
  private readonly storage = inject(StorageService);
  private active: Theme = darkBlueBlack;

  get activeTheme(): Theme {
    return this.active;
  }

  /** Applies the stored theme as it was stored, or the active one when none is stored. */
  async setCurrentTheme(): Promise<void> {
    this.setActiveTheme((await this.getThemeFromStorage()) ?? this.active);
  }

  setActiveTheme(theme: Theme): void {
    this.active = theme;
    const root = document.documentElement;
    for (const [property, value] of Object.entries(theme.properties)) {
      root.style.setProperty(property, value);
    }
  }

  setLightTheme = () => this.choose(light);
  setDarkTheme = () => this.choose(dark);
  setLightBlueTheme = () => this.choose(lightBlue);
  setDarkBlueTheme = () => this.choose(darkBlue);
  setDarkBlueBlackTheme = () => this.choose(darkBlueBlack);

  getThemeFromStorage(): Promise<Theme | null> {
    return this.storage.get<Theme>(StorageKey.theme);
  }

  async getCurrentThemeAsString(): Promise<string> {
    return (await this.getThemeFromStorage())?.name ?? 'light';
  }

  private async choose(theme: Theme): Promise<void> {
    await this.storage.set(StorageKey.theme, theme);
    this.setActiveTheme(theme);
  }
}
