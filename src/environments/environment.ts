// Production settings. The `local` build configuration replaces this file with
// environment.local.ts, which points the client at the local backend.
import { appMode } from './app-mode';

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
  backend: null as { host: string; port: number } | null,
  pargoMapToken,
  pargoMapUrl: 'https://map.pargo.co.za/?token=' + pargoMapToken,
};
