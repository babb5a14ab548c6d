// Shared by the backend benchmarks: a signed-in account, the unary Firestore calls, medians.
export { backendBinary, freePort, startBackend } from '../../tests/e2e/backend/harness.mjs';
import { projectId } from '../../tests/e2e/backend/harness.mjs';

export const database = `projects/${projectId}/databases/(default)`;
export const documentsRoot = `${database}/documents`;

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function post(url, body, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(url, { method: 'POST', headers, body });
  const text = await res.text();
  if (!res.ok) throw new Error(`${url}: ${res.status} ${text}`);
  return text;
}

// A new account on `backend`, signed in: { uid, token }.
export async function signedInUser(backend, email = 'bench@example.com') {
  const password = 'bench password 1';
  const auth = `${backend.url}/identitytoolkit.googleapis.com/v1/accounts`;
  await post(`${auth}:signUp?key=k`, JSON.stringify({ email, password, returnSecureToken: true }));
  const signedIn = JSON.parse(
    await post(
      `${auth}:signInWithPassword?key=k`,
      JSON.stringify({ email, password, returnSecureToken: true }),
    ),
  );
  return { uid: signedIn.localId, token: signedIn.idToken };
}

// One unary commit of `writes` (proto3-JSON Write objects); the parsed CommitResponse.
export async function commit(backend, token, writes) {
  return JSON.parse(
    await post(`${backend.url}/v1/${documentsRoot}:commit`, JSON.stringify({ writes }), token),
  );
}

// A unary runQuery under `parentPath` (a document path, or '' for the root); the raw answer.
export function runQuery(backend, token, parentPath, structuredQuery) {
  const parent = parentPath ? `/${parentPath}` : '';
  return post(
    `${backend.url}/v1/${documentsRoot}${parent}:runQuery`,
    JSON.stringify({ structuredQuery }),
    token,
  );
}
