// Settings of the `local` build: production-like, but every outside service is reached
// through the local backend and its stand-ins.
import { appMode } from './app-mode';
import { firebaseProject, pargoMapToken } from './firebase-project';

const backend = { host: '127.0.0.1', port: 8787 };
const backendUrl = `http://${backend.host}:${backend.port}`;

export const environment = {
  production: true,
  appMode,
  firebase: firebaseProject,
  backend: backend as { host: string; port: number } | null,
  pargoMapToken,
  pargoMapUrl: `${backendUrl}/pickup-map?token=${pargoMapToken}`,
  // The card widget is served by the backend's stand-in in both payment environments.
  peachWidgetHosts: { test: backendUrl, prod: backendUrl },
};
