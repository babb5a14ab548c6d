// The unmodified Firebase JS SDK, bundled for the conformance page and exposed as window.sdk.
import * as app from 'firebase/app';
import * as auth from 'firebase/auth';
import * as firestore from 'firebase/firestore';
import * as functions from 'firebase/functions';
import * as storage from 'firebase/storage';

window.sdk = { app, auth, firestore, functions, storage };
