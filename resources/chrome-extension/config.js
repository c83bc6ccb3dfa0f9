// Where the Kestrin app listens for this extension, and the secret it shares
// with it. Kept apart from the worker's logic: the app keeps a copy of the
// extension for each user in its data folder with the secret filled in, and
// that copy is the one to load in the browser.
export const BRIDGE_URL = 'http://localhost:9876';
export const PAIRING_SECRET = '';
