// Settings of the `local` build: production-like, but every outside service is reached
// through the local backend and its stand-ins.
import { appMode } from './app-mode';

const backend = { host: '127.0.0.1', port: 8787 };
const backendUrl = `http://${backend.host}:${backend.port}`;
const pargoMapToken = 'KELVRA00PLACEHOLDER00PARGO00MAP00TOKEN0000000000';

export const environment = {
  production: true,
  appMode,
  firebase: {
    apiKey: 'AIzaSyKELVRA-PLACEHOLDER-API-KEY-000000',
    authDomain: 'kelvra-perfumes.firebaseapp.com',
    databaseURL: 'https://kelvra-perfumes-default-rtdb.firebaseio.com',
    projectId: 'kelvra-perfumes',
    storageBucket: 'kelvra-perfumes.appspot.com',
    messagingSenderId: '000000000000',
    appId: '1:000000000000:web:0000000000000000000000',
    measurementId: 'G-0000000000',
  },
  backend: backend as { host: string; port: number } | null,
  pargoMapToken,
  pargoMapUrl: `${backendUrl}/standins/pargo/map`,
};
