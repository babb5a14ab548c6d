/**
 * The cloud backend project the client belongs to. The local backend answers for the same
 * project id, so both build configurations share it.
 */
export const firebaseProject = {
  apiKey: 'AIzaSyKELVRA-PLACEHOLDER-API-KEY-000000',
  authDomain: 'kelvra-perfumes.firebaseapp.com',
  databaseURL: 'https://kelvra-perfumes-default-rtdb.firebaseio.com',
  projectId: 'kelvra-perfumes',
  storageBucket: 'kelvra-perfumes.appspot.com',
  messagingSenderId: '000000000000',
  appId: '1:000000000000:web:0000000000000000000000',
  measurementId: 'G-0000000000',
};

/** The map token Pargo issues to the shop (48 letters and digits). */
export const pargoMapToken = 'KELVRA00PLACEHOLDER00PARGO00MAP00TOKEN0000000000';
