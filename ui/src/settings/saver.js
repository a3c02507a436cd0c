// Saving the whole settings record after a burst of edits. Saves never overlap: a save
// that comes due while another is on its way waits for it, so an older copy can never
// land after a newer one.
export function createSaver({ save, onError, delay = 150, setTimer = setTimeout, clearTimer = clearTimeout }) {
  let timer = null;
  let tail = Promise.resolve();

  function fire() {
    timer = null;
    tail = tail.then(() => save()).then(() => true, (err) => {
      onError(err);
      return false;
    });
    return tail;
  }

  return {
    schedule() {
      if (timer !== null) clearTimer(timer);
      timer = setTimer(fire, delay);
    },
    // Sends a waiting save now; resolves when every save so far has been answered.
    flush() {
      if (timer !== null) {
        clearTimer(timer);
        return fire();
      }
      return tail;
    },
    get waiting() {
      return timer !== null;
    },
  };
}
