/** A colour theme: style properties of the document root and their values. */
export interface Theme {
  name: string;
  properties: Record<string, string>;
}

export const light: Theme = {
  name: 'light',
  properties: {
    '--foreground-default': '#000000',
    '--foreground-secondary': '#41474D',
    '--foreground-tertiary': '#797C80',
    '--foreground-quaternary': '#F4FAFF',
    '--foreground-light': '#FFFFFF',
    '--foreground-dark': '#000000',
    '--background-default': '#F4FAFF',
    '--background-secondary': '#696969',
    '--background-tertiary': '#BDBDBD',
    '--background-quaternary': '#E0E0E0',
    '--background-light': '#FFFFFF',
  },
};

export const dark: Theme = {
  name: 'dark',
  properties: {
    '--foreground-default': '#FFFFFF',
    '--foreground-secondary': '#A3B9CC',
    '--foreground-tertiary': '#F4FAFF',
    '--foreground-quaternary': '#E5E5E5',
    '--foreground-light': '#FFFFFF',
    '--foreground-dark': '#000000',
    '--background-default': '#000000',
    '--background-secondary': '#696969',
    '--background-tertiary': '#BDBDBD',
    '--background-quaternary': '#E0E0E0',
    '--background-light': '#41474D',
  },
};

export const lightBlue: Theme = {
  name: 'lightBlue',
  properties: {
    '--foreground-default': '#000000',
    '--foreground-secondary': '#41474D',
    '--foreground-tertiary': '#797C80',
    '--foreground-quaternary': '#F4FAFF',
    '--foreground-light': '#41474D',
    '--background-default': '#F4FAFF',
    '--background-secondary': 'rgb(61, 194, 255)',
    '--background-tertiary': 'rgb(189, 224, 255)',
    '--background-quaternary': '#d7ecff',
    '--background-light': '#FFFFFF',
  },
};

export const darkBlue: Theme = {
  name: 'darkBlue',
  properties: {
    '--foreground-default': '#FFFFFF',
    '--foreground-secondary': '#A3B9CC',
    '--foreground-tertiary': '#F4FAFF',
    '--foreground-quaternary': '#E5E5E5',
    '--foreground-light': '#FFFFFF',
    '--background-default': '#000000',
    '--background-secondary': 'rgb(61, 194, 255)',
    '--background-tertiary': '#41474D',
    '--background-quaternary': '#54595f',
    '--background-light': '#41474D',
  },
};

export const darkBlueBlack: Theme = {
  name: 'darkBlueBlack',
  properties: {
    '--foreground-default': '#FFFFFF',
    '--foreground-secondary': '#A3B9CC',
    '--foreground-tertiary': '#F4FAFF',
    '--foreground-quaternary': '#E5E5E5',
    '--foreground-light': '#FFFFFF',
    '--background-default': '#000000',
    '--background-secondary': '#000000',
    '--background-tertiary': '#41474D',
    '--background-quaternary': '#54595f',
    '--background-light': '#41474D',
  },
};

export const availableThemes: Theme[] = [light, dark, lightBlue, darkBlue, darkBlueBlack];
