/*
 * Holds the page bridge as one JavaScript text and builds the script tag that loads it into a
 * document. The two meet in the tag: with_bridge writes the window label and the files origin as
 * data attributes, and the script reads them back through document.currentScript. In the page,
 * commands and shell operations go out as POST requests with the token and label in headers, while
 * events come back over an EventSource, whose URL carries the token because it cannot set headers.
 * Listening waits for the stream's first numbered frame, since that number goes into the listen
 * request.
 */
#include "platform/webshell/bridge_script.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace tessel_platform::webshell {

namespace {

// The bridge keeps the token of the start-up URL in the tab's session storage and takes it
// out of the address bar, so it is neither shown nor sent on as a referrer.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__TESSEL_BRIDGE__) return;
  const me = document.currentScript;
  const windowLabel = (me && me.dataset.window) || 'main';
  const filesOrigin = (me && me.dataset.files) || '';
  const tokenKey = 'tessel.token';

  let token = '';
  try {
    const url = new URL(location.href);
    const fromUrl = url.searchParams.get('token');
    if (fromUrl) {
      sessionStorage.setItem(tokenKey, fromUrl);
      url.searchParams.delete('token');
      history.replaceState(history.state, '', url.pathname + url.search + url.hash);
    }
    token = sessionStorage.getItem(tokenKey) || '';
  } catch (_) {}

  const headers = (type) => ({
    'Content-Type': type,
    'X-Tessel-Token': token,
    'X-Tessel-Window': windowLabel,
  });

  async function post(path, body, raw) {
    let response;
    try {
      response = await fetch(path, {
        method: 'POST',
        headers: headers(raw ? 'application/octet-stream' : 'application/json'),
        body: raw ? body : JSON.stringify(body === undefined ? {} : body),
        cache: 'no-store',
      });
    } catch (err) {
      throw String((err && err.message) || err);
    }
    const text = await response.text();
    let value = null;
    if (text) {
      try { value = JSON.parse(text); } catch (_) { value = text; }
    }
    if (response.ok) return value;
    throw value;
  }

  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

  function invoke(name, args, options) {
    void options;
    const raw = isBytes(args);
    return post('/ipc/' + encodeURIComponent(name), raw ? args : (args === undefined ? {} : args), raw);
  }

  let nextCallback = 1;
  const callbacks = new Map();
  function registerCallback(fn) {
    const id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // One event stream per page. The host numbers it; listeners are registered against that
  // number, and registered again when the stream reconnects.
  let streamId = null;
  let markReady;
  let ready = new Promise((resolve) => { markReady = resolve; });
  const listening = new Map();

  function openStream() {
    const query = 'label=' + encodeURIComponent(windowLabel) + '&token=' + encodeURIComponent(token);
    const source = new EventSource('/events?' + query);
    source.onmessage = (message) => {
      let frame;
      try { frame = JSON.parse(message.data); } catch (_) { return; }
      if (frame && typeof frame.stream === 'number') {
        const again = streamId !== null;
        streamId = frame.stream;
        markReady();
        if (again) {
          for (const [id, l] of listening) {
            post('/shell/event:listen', { event: l.event, target: l.target, handler: id, stream: streamId }).catch(() => {});
          }
        }
        return;
      }
      const fn = callbacks.get(frame.handler);
      if (fn) fn({ event: frame.event, id: frame.handler, payload: frame.payload === undefined ? null : frame.payload });
    };
    source.onerror = () => {
      if (source.readyState === EventSource.CLOSED) {
        ready = new Promise((resolve) => { markReady = resolve; });
        setTimeout(openStream, 1000);
      }
    };
  }
  openStream();

  async function listen(event, target, handlerId) {
    await ready;
    const id = await post('/shell/event:listen', { event, target: target === undefined ? null : target, handler: handlerId, stream: streamId });
    listening.set(handlerId, { event, target });
    return id;
  }

  async function unlisten(event, listenerId) {
    listening.delete(listenerId);
    await ready;
    return post('/shell/event:unlisten', { event, handler: listenerId, stream: streamId });
  }

  function fileUrl(path, protocol) {
    return filesOrigin + '/' + encodeURIComponent(protocol || 'asset') + '/' + encodeURIComponent(path);
  }

  function shell(operation, args) {
    return post('/shell/' + operation, args || {});
  }

  // Window-drag regions: a primary press inside an element marked data-drag-region (and not
  // on a control, nor inside an element marked data-drag-region="false") starts moving the
  // window; a double click toggles maximize.
  const controls = 'a,button,input,select,textarea,label,summary,[contenteditable],[role=button]';
  function dragRegion(e) {
    for (const el of e.composedPath()) {
      if (!(el instanceof Element)) continue;
      if (el.matches(controls)) return false;
      const mark = el.getAttribute('data-drag-region');
      if (mark === 'false') return false;
      if (mark !== null) return true;
    }
    return false;
  }
  document.addEventListener('mousedown', (e) => {
    if (e.button === 0 && e.detail === 1 && dragRegion(e)) shell('window:start_dragging').catch(() => {});
  });
  document.addEventListener('dblclick', (e) => {
    if (dragRegion(e)) shell('window:toggle_maximize').catch(() => {});
  });

  Object.defineProperty(window, '__TESSEL_BRIDGE__', {
    value: Object.freeze({ invoke, registerCallback, unregisterCallback, listen, unlisten, fileUrl, shell, windowLabel }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

// Only letters, digits and a few URL characters reach the tag; nothing to escape beyond that.
std::string attribute(std::string_view v) {
    // Other characters are dropped, not escaped, so a quote or an angle bracket cannot end the
    // attribute early. A label such as "my win" would reach the page as "mywin" and no longer
    // match the host's, so labels have to stay within this set.
    std::string out;
    for (char c : v) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '/' || c == '.' ||
            c == '-' || c == '_')
            out += c;
    }
    return out;
}

}  // namespace

// The view points at a string literal and stays valid for the whole run. If the script runs twice
// in one page, the second run returns as soon as it finds the bridge global, which keeps the page
// at one event stream and one set of mouse listeners.
std::string_view bridge_script() {
    return kScript;
}

// Finds one offset and joins the text before it, the tag and the text after it. With a plain
// 15-character HTML5 doctype at the start, '>' is at index 14 and the tag goes in at 15.
std::string with_bridge(std::string_view document, std::string_view window,
                        std::string_view files_origin) {
    // Without async or defer the browser runs the script before it parses on, and
    // document.currentScript is set meanwhile. In a module script it would be null, and both
    // attributes would be lost.
    std::string tag = fmt::format(R"(<script src="{}" data-window="{}" data-files="{}"></script>)",
                                  kBridgePath, attribute(window), attribute(files_origin));
    // Stays 0 for an empty or blank document, for one without a leading doctype and for one whose
    // doctype is never closed.
    std::size_t at = 0;
    // The last three characters are the bytes of the UTF-8 byte order mark, so a mark in front of
    // the doctype is stepped over like white space.
    std::size_t lead = document.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    // A blank document gives npos, on which substr would throw, so that test comes first. Nine is
    // the length of the text compared below.
    if (lead != std::string_view::npos && document.size() - lead >= 9) {
        std::string head(document.substr(lead, 9));
        // HTML takes the doctype keyword in either case; the comparison uses a lowered copy and
        // the document keeps its own spelling.
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (head == "<!doctype") {
            std::size_t end = document.find('>', lead);
            if (end != std::string_view::npos) at = end + 1;
        }
    }
    std::string out;
    out.reserve(document.size() + tag.size());
    out.append(document.substr(0, at));
    out.append(tag);
    out.append(document.substr(at));
    return out;
}

}  // namespace tessel_platform::webshell
