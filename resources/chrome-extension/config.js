// Where the Kestrin app listens for this extension. Kept apart from the
// worker's logic so that a copy of the extension can be pointed at another
// port without touching anything else.
export const BRIDGE_URL = 'http://localhost:9876';
