// Production settings. The `local` build configuration replaces this file with
// environment.local.ts, which points the client at the local backend.
import { appMode } from './app-mode';
import { firebaseProject, pargoMapToken } from './firebase-project';

export const environment = {
  production: true,
  appMode,
  firebase: firebaseProject,
  backend: null as { host: string; port: number } | null,
  pargoMapToken,
  pargoMapUrl: 'https://map.pargo.co.za/?token=' + pargoMapToken,
  peachWidgetHosts: { test: 'https://eu-test.oppwa.com', prod: 'https://eu-prod.oppwa.com' },
};
