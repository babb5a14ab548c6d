import { Injectable } from '@angular/core';
import { FirebaseApp, initializeApp } from 'firebase/app';
import {
  Auth,
  browserLocalPersistence,
  browserSessionPersistence,
  connectAuthEmulator,
  indexedDBLocalPersistence,
  initializeAuth,
} from 'firebase/auth';
import { Firestore, connectFirestoreEmulator, getFirestore } from 'firebase/firestore';
import { Functions, connectFunctionsEmulator, getFunctions } from 'firebase/functions';
import { FirebaseStorage, connectStorageEmulator, getStorage } from 'firebase/storage';
import type { FirebasePerformance } from 'firebase/performance';

import { environment } from '../../environments/environment';

/**
 * The connection to the backend project: the one place the Firebase SDK is set up. The local
 * build connects every service to kelvra-backend; a real project also gets Analytics and
 * Performance, where the platform supports them.
 */
@Injectable({ providedIn: 'root' })
export class Backend {
  readonly app: FirebaseApp = initializeApp(environment.firebase);
  // Without the popup/redirect resolver of getAuth: sign-in is by e-mail and password only,
  // and in a WebKit web view the resolver would wait at start-up for Google's sign-in frame.
  readonly auth: Auth = initializeAuth(this.app, {
    persistence: [indexedDBLocalPersistence, browserLocalPersistence, browserSessionPersistence],
  });
  readonly db: Firestore = getFirestore(this.app);
  readonly functions: Functions = getFunctions(this.app);
  readonly storage: FirebaseStorage = getStorage(this.app);
  /** Resolves to null where Performance is not available (always with the local backend). */
  readonly performance: Promise<FirebasePerformance | null>;

  constructor() {
    const local = environment.backend;
    if (local) {
      const url = `http://${local.host}:${local.port}`;
      connectAuthEmulator(this.auth, url, { disableWarnings: true });
      connectFirestoreEmulator(this.db, local.host, local.port);
      connectFunctionsEmulator(this.functions, local.host, local.port);
      connectStorageEmulator(this.storage, local.host, local.port);
      this.performance = Promise.resolve(null);
    } else {
      this.performance = this.startMonitoring();
    }
  }

  // Analytics and Performance talk to Google's own services; a platform without them (or a
  // failure to load them) must never stop the client from starting.
  private async startMonitoring(): Promise<FirebasePerformance | null> {
    try {
      const analytics = await import('firebase/analytics');
      if (await analytics.isSupported()) analytics.getAnalytics(this.app);
    } catch (error) {
      console.warn('Analytics is not available:', error);
    }
    try {
      const performance = await import('firebase/performance');
      return performance.getPerformance(this.app);
    } catch (error) {
      console.warn('Performance monitoring is not available:', error);
      return null;
    }
  }
}
