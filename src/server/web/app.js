// The library in a browser. Everything a document holds (tags, citations,
// file names, collection names) reaches the page as text nodes only; the
// preview page comes escaped from the server and shows in a sandboxed frame
// that runs no script.
"use strict";

const kTokenKey = "tolvaris.token";
const $ = (id) => document.getElementById(id);

const state = {
  token: sessionStorage.getItem(kTokenKey),
  results: [],
  selected: -1,
  lastQuery: "",
  preview: null, // {copy_html, plain} of the card shown
  previewAbort: null,
  searchSeq: 0,
};

class SessionEnded extends Error {}

function showLogin(message) {
  state.token = null;
  sessionStorage.removeItem(kTokenKey);
  $("library-view").hidden = true;
  $("logout").hidden = true;
  $("login-view").hidden = false;
  $("login-message").textContent = message || "";
  $("password").value = "";
  $("username").focus();
}

function showLibrary() {
  $("login-view").hidden = true;
  $("library-view").hidden = false;
  $("logout").hidden = false;
  $("query").focus();
}

async function errorText(reply) {
  try {
    const body = await reply.json();
    if (body && typeof body.error === "string") return body.error;
  } catch (_) { /* not JSON */ }
  return "The server answered " + reply.status;
}

// An authenticated request; a refused token ends the session.
async function api(path, options = {}) {
  const headers = Object.assign({}, options.headers, { Authorization: "Bearer " + state.token });
  const reply = await fetch(path, Object.assign({}, options, { headers, credentials: "omit", cache: "no-store" }));
  if (reply.status === 401) {
    showLogin("Your session has ended: log in again.");
    throw new SessionEnded();
  }
  if (!reply.ok) throw new Error(await errorText(reply));
  return reply;
}

async function postJson(path, body, signal) {
  const reply = await api(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    signal,
  });
  return reply.json();
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// ---- login ----

async function login(event) {
  event.preventDefault();
  const message = $("login-message");
  message.textContent = "Logging in…";
  try {
    const reply = await fetch("/api/login", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ username: $("username").value, password: $("password").value }),
      credentials: "omit",
      cache: "no-store",
    });
    if (!reply.ok) {
      message.textContent = await errorText(reply);
      return;
    }
    const body = await reply.json();
    state.token = body.token;
    sessionStorage.setItem(kTokenKey, body.token);
    $("password").value = "";
    message.textContent = "";
    showLibrary();
    await loadCollections();
  } catch (error) {
    if (!(error instanceof SessionEnded)) message.textContent = "Cannot reach the server: " + error.message;
  }
}

function logout() {
  clearResults();
  $("collections").replaceChildren();
  showLogin("Logged out.");
}

// ---- collections ----

function tickedKey() { return "tolvaris.ticked"; }

async function loadCollections() {
  const reply = await api("/api/collections");
  const collections = await reply.json();
  const saved = JSON.parse(sessionStorage.getItem(tickedKey()) || "null");
  const list = $("collections");
  list.replaceChildren();
  const names = Object.keys(collections);
  names.forEach((name, index) => {
    const entry = collections[name] || {};
    const databases = Array.isArray(entry.databases) ? entry.databases : [];
    const item = element("li");
    const label = element("label");
    const box = element("input");
    box.type = "checkbox";
    box.id = "collection-" + index;
    box.dataset.paths = JSON.stringify(databases.map((db) => String(db.rel_path)));
    box.dataset.name = name;
    box.checked = saved ? saved.includes(name) : true;
    box.addEventListener("change", saveTicks);
    label.append(box, element("span", "name", name),
                 element("span", "counts", `${entry.card_count ?? 0} cards · ${entry.doc_count ?? 0} docs`));
    item.append(label);
    list.append(item);
  });
  if (names.length === 0) list.append(element("li", "counts", "The server holds no collections."));
  showTickCount();
  // On a phone the list folds away so the results come first.
  $("collections-box").open = !window.matchMedia("(max-width: 899px)").matches;
}

function showTickCount() {
  const all = document.querySelectorAll("#collections input").length;
  const ticked = document.querySelectorAll("#collections input:checked").length;
  $("collections-title").textContent = all ? `Collections (${ticked} of ${all})` : "Collections";
}

function saveTicks() {
  const names = [...document.querySelectorAll("#collections input:checked")].map((box) => box.dataset.name);
  sessionStorage.setItem(tickedKey(), JSON.stringify(names));
  showTickCount();
}

function tickedPaths() {
  const paths = [];
  for (const box of document.querySelectorAll("#collections input:checked"))
    for (const path of JSON.parse(box.dataset.paths)) if (!paths.includes(path)) paths.push(path);
  return paths;
}

// ---- search ----

// As the window folds the server's rows: rows without matched terms and
// repeats of a document's tag are dropped; with duplicates hidden, equal
// fingerprints fold into the first row, which counts them.
function foldRows(rows, hideDupes) {
  const results = [];
  const seen = new Set();
  const firstOf = new Map();
  for (const row of rows) {
    if (!row || !Array.isArray(row.matched_terms) || row.matched_terms.length === 0) continue;
    const key = JSON.stringify([row.file_path, row.h4_header_raw]);
    if (seen.has(key)) continue;
    seen.add(key);
    const result = Object.assign({ duplicate_count: 1, duplicate_files: [] }, row);
    const fingerprint = row.fingerprint || "";
    if (hideDupes && fingerprint) {
      if (firstOf.has(fingerprint)) {
        const kept = results[firstOf.get(fingerprint)];
        kept.duplicate_count += 1;
        kept.duplicate_files.push(row.file_name || String(row.file_path || "").split("/").pop());
        continue;
      }
      firstOf.set(fingerprint, results.length);
    }
    results.push(result);
  }
  if (hideDupes) {
    for (const r of results) r.db_frequency = Math.max(r.db_frequency || 1, r.duplicate_count);
  } else {
    const counts = new Map();
    for (const r of results) if (r.fingerprint) counts.set(r.fingerprint, (counts.get(r.fingerprint) || 0) + 1);
    for (const r of results) if (r.fingerprint) r.db_frequency = Math.max(r.db_frequency || 1, counts.get(r.fingerprint));
  }
  return results;
}

// The search box's text as the window sends it: ";" separates terms that
// must all occur, and a term with a space in it is a phrase.
function joinSearchBoxText(text) {
  const segments = [];
  for (const piece of text.trim().split(";")) {
    const segment = piece.trim();
    if (!segment) continue;
    segments.push(segment.includes(" ") && !segment.startsWith('"') ? `"${segment}"` : segment);
  }
  return segments.join(" AND ");
}

// The window's orders: highest first, stable.
function sortResults(results, mode) {
  const key = {
    frequency: (r) => [r.db_frequency, r.match_count, 0],
    date: (r) => [r.citation_year == null ? 0 : 1, r.citation_year ?? 0, r.match_count],
    relevance: (r) => [r.match_count, r.db_frequency, 0],
  }[mode] || ((r) => [r.match_count, r.db_frequency, 0]);
  const keyed = results.map((r, index) => ({ k: key(r), r, index }));
  keyed.sort((a, b) => {
    for (let i = 0; i < 3; ++i) if (a.k[i] !== b.k[i]) return b.k[i] - a.k[i];
    return a.index - b.index;
  });
  return keyed.map((entry) => entry.r);
}

function clearResults() {
  state.results = [];
  state.selected = -1;
  $("results").replaceChildren();
  $("result-count").textContent = "";
  clearPreview();
}

async function search(event) {
  event.preventDefault();
  const query = joinSearchBoxText($("query").value);
  if (!query) {
    $("result-count").textContent = "Please enter a search term.";
    return;
  }
  const paths = tickedPaths();
  if (paths.length === 0) {
    $("result-count").textContent = "Tick at least one collection to search.";
    return;
  }
  const seq = ++state.searchSeq;
  performance.clearMarks("search-start");
  performance.clearMeasures("first-result");
  performance.mark("search-start");
  $("result-count").textContent = "Searching…";
  const hideDupes = $("hide-dupes").checked;
  try {
    const body = await postJson("/api/search", {
      query,
      db_paths: paths,
      scope: $("scope").value,
      emph_only: $("text").value === "ul",
      hide_dupes: hideDupes,
      sort_mode: $("sort").value,
    });
    if (seq !== state.searchSeq) return;
    state.lastQuery = query;
    const rows = Array.isArray(body.results) ? body.results : [];
    showResults(sortResults(foldRows(rows, hideDupes), $("sort").value));
  } catch (error) {
    if (!(error instanceof SessionEnded) && seq === state.searchSeq) $("result-count").textContent = error.message;
  }
}

function resultItem(result, index) {
  const item = element("li");
  item.id = "result-" + index;
  item.setAttribute("aria-current", "false");
  item.append(element("span", "tag", result.h4_header_raw || result.h3_header || "(no tag)"));
  if (result.citation_text) item.append(element("span", "cite", result.citation_text));
  const badges = element("span", "badges");
  badges.append(element("span", "badge doc", result.file_name || result.file_path || ""));
  const parent = result.h3_header || result.h2_header;
  if (parent) badges.append(element("span", "badge parent", parent));
  if (result.citation_year !== null && result.citation_year !== undefined)
    badges.append(element("span", "badge year", String(result.citation_year)));
  const copies = Math.max(result.duplicate_count || 1, result.db_frequency || 1);
  if (copies > 1) {
    const badge = element("span", "badge dupes", "×" + copies);
    badge.title = result.duplicate_files.length
      ? `${copies} copies, also in ${result.duplicate_files.join(", ")}`
      : `${copies} copies in the library`;
    badges.append(badge);
  }
  for (const term of result.matched_terms) badges.append(element("span", "badge term", String(term)));
  item.append(badges);
  item.addEventListener("click", () => {
    select(index);
    // On a phone the preview is below the list: a tap brings it into view.
    if (window.matchMedia("(max-width: 899px)").matches)
      document.querySelector(".preview").scrollIntoView({ block: "start", behavior: "smooth" });
  });
  return item;
}

function showResults(results) {
  clearResults();
  state.results = results;
  const count = results.length;
  $("result-count").textContent = count === 1 ? "1 result" : `${count} results`;
  const list = $("results");
  // The first rows at once, so the first result paints without waiting for the rest.
  const first = Math.min(count, 50);
  const head = document.createDocumentFragment();
  for (let i = 0; i < first; ++i) head.append(resultItem(results[i], i));
  list.append(head);
  // The frame after the next has begun once the first rows were painted:
  // then the time from Enter is measured and the other rows are added.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (count > 0) performance.measure("first-result", "search-start");
    if (first < count && state.results === results) {
      const rest = document.createDocumentFragment();
      for (let i = first; i < count; ++i) rest.append(resultItem(results[i], i));
      list.append(rest);
    }
  }));
  if (count > 0) select(0);
}

function select(index) {
  if (index < 0 || index >= state.results.length) return;
  const list = $("results");
  const old = list.children[state.selected];
  if (old) old.setAttribute("aria-current", "false");
  state.selected = index;
  const item = list.children[index];
  if (item) {
    item.setAttribute("aria-current", "true");
    item.scrollIntoView({ block: "nearest" });
  }
  loadPreview();
}

// ---- preview ----

function clearPreview() {
  state.preview = null;
  $("preview").srcdoc = "";
  $("copy").disabled = true;
  $("open-doc").disabled = true;
  $("action-message").textContent = "";
}

function darkScheme() {
  return window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

async function loadPreview() {
  const result = state.results[state.selected];
  if (!result) return;
  if (state.previewAbort) state.previewAbort.abort();
  const abort = new AbortController();
  state.previewAbort = abort;
  $("open-doc").disabled = !result.file_path;
  try {
    const body = await postJson("/api/preview", {
      db: result._db_path,
      id: result.id,
      query: state.lastQuery,
      read_mode: $("read-mode").checked,
      scheme: darkScheme() ? "dark" : "light",
    }, abort.signal);
    if (abort.signal.aborted) return;
    state.preview = body;
    $("preview").srcdoc = body.html;
    $("copy").disabled = false;
  } catch (error) {
    if (error.name === "AbortError" || error instanceof SessionEnded) return;
    $("preview").srcdoc = "";
    $("action-message").textContent = error.message;
  }
}

async function copyCard() {
  if (!state.preview) return;
  const message = $("action-message");
  try {
    await navigator.clipboard.write([new ClipboardItem({
      "text/html": new Blob([state.preview.copy_html], { type: "text/html" }),
      "text/plain": new Blob([state.preview.plain], { type: "text/plain" }),
    })]);
    message.textContent = "Copied.";
  } catch (error) {
    message.textContent = "Could not copy: " + error.message;
  }
}

async function openDoc() {
  const result = state.results[state.selected];
  if (!result || !result.file_path) return;
  const message = $("action-message");
  message.textContent = "Downloading…";
  try {
    const reply = await api("/api/doc?path=" + encodeURIComponent(result.file_path));
    const url = URL.createObjectURL(await reply.blob());
    const link = element("a");
    link.href = url;
    link.download = result.file_name || result.file_path.split("/").pop() || "document.docx";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    message.textContent = "Downloaded " + link.download + ".";
  } catch (error) {
    if (!(error instanceof SessionEnded)) message.textContent = error.message;
  }
}

// ---- keyboard ----

function onKey(event) {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  if ($("library-view").hidden || state.results.length === 0) return;
  const target = event.target;
  if (target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return;
  event.preventDefault();
  select(Math.max(0, Math.min(state.results.length - 1, state.selected + (event.key === "ArrowDown" ? 1 : -1))));
}

// ---- start ----

async function start() {
  $("login-form").addEventListener("submit", login);
  $("search-form").addEventListener("submit", search);
  $("logout").addEventListener("click", logout);
  $("read-mode").addEventListener("change", loadPreview);
  $("copy").addEventListener("click", copyCard);
  $("open-doc").addEventListener("click", openDoc);
  document.addEventListener("keydown", onKey);
  // A changed choice searches again, as in the window.
  for (const id of ["scope", "text", "sort", "hide-dupes"])
    $(id).addEventListener("change", () => {
      if (state.lastQuery && $("query").value.trim()) $("search-form").requestSubmit();
    });
  if (window.matchMedia) window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", loadPreview);
  if (!state.token) {
    showLogin("");
    return;
  }
  showLibrary();
  try {
    await loadCollections();
  } catch (error) {
    if (!(error instanceof SessionEnded)) $("result-count").textContent = error.message;
  }
}

start();
