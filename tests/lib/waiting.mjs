// Waiting in tests. A test awaits what it expects to happen: an event, a condition polled with a
// deadline, or the page's fake clock. A fixed pause is only ever used to show that something
// does NOT happen, and then it is spelled settleToShowNothingHappens.

// Polls `condition` (it may return a promise) until it gives a truthy value, and returns that
// value; rejects after `timeout` ms, naming `what`.
export async function waitUntil(condition, { timeout = 10_000, interval = 50, what = String(condition) } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for: ${what}`);
    await new Promise((ok) => setTimeout(ok, interval));
  }
}

// Gives a thing that must not happen (a navigation, a request, a call) `ms` of real time in
// which it would have shown up if it did. Only for such checks of absence.
export function settleToShowNothingHappens(ms) {
  return new Promise((ok) => setTimeout(ok, ms));
}

// Resolves once the page has rendered `frames` more times and then run the tasks queued
// meanwhile: by then it has delivered every intersection and resize observation pending now.
// Needs the real clock (a fake one also holds animation frames).
export function framesRendered(page, frames = 2) {
  return page.evaluate((n) => new Promise((ok) => {
    const step = (k) => (k ? requestAnimationFrame(() => step(k - 1)) : setTimeout(ok, 0));
    step(n);
  }), frames);
}
