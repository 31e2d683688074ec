// The prompt assistant: a chat drawer at the right of every project page.
// Each tab keeps its own thread (S.chats[key]) for as long as the project
// stays open; a thread starts with its tab's introduction. The user's message
// goes to the language model (asstAsk, which the bridge replaces with the
// service call); the reply's note shows as a bubble and its prompt in a card
// that types itself out and can be copied or dropped into the composer.
// Everything the model writes is placed as text, never as markup.

// The introductions, one per tab and the general thread.
const CHAT_INTRO = {
  general: 'Ask me anything about the project — I’ll turn it into a structured prompt for whichever generator you’re in.',
  stage: 'Stage Blocking prompts. Give me a blocked frame and I’ll write the prompt that keeps every figure exactly where you placed them — camera, characters and environment locked to your references.',
  characters: 'Character prompts. Describe who they are — the white four-section character-sheet layout is added automatically when you generate, so we focus on identity, wardrobe and face.',
  locations: 'Location prompts. Tell me the place and I’ll write a plate: depth layers, light, atmosphere, no people in frame. A wide-shot instruction is added automatically when you generate.',
  props: 'Prop prompts. Name the object and I’ll write a study — material, wear, clean edges. The white five-view prop-sheet layout is added automatically when you generate.',
  stills: 'Still prompts. Describe the frame and I’ll give you framing, lens, lighting, grade and mood. The cinematic-still line is added automatically when you generate.',
  video: 'Shot prompts. Describe the action and I’ll write the camera move and duration, folding in whatever references you’ve attached.',
  envs: 'Environment asset prompts. Name the piece of scenery — a structure, natural form or set-dressing — and I’ll write a clean asset description: design, materials, scale and wear. The white asset-sheet layout is added automatically when you generate.',
  edit: 'Region-edit prompts. You’ve brushed an area of the image — tell me what should replace it and I’ll write a clean, purely visual description. @ mentions and references carry into the edit.',
};

// The tabs of a film project, in order.
const CHATTABS = [
  { key: 'characters', label: 'Character', icon: 'person' },
  { key: 'locations', label: 'Location', icon: 'pin' },
  { key: 'props', label: 'Props', icon: 'box' },
  { key: 'stills', label: 'Stills', icon: 'image' },
  { key: 'stage', label: 'Stage', icon: 'frame' },
  { key: 'video', label: 'Video', icon: 'film' },
];
const CHAT_EDIT_TAB = { key: 'edit', label: 'Edit', icon: 'wand' };
const CHAT_ENVS_TAB = { key: 'envs', label: 'Environs', icon: 'mountain' };
// Image sections whose composer a prompt can be dropped into.
const CHAT_IMAGE_SECTIONS = ['characters', 'locations', 'props', 'envs', 'stills'];
const CHAT_INPUT_MAX = 150;
const TW_STEP = 3;
const TW_FRESH_MS = 30000;

const chatGame = () => {
  const p = P();
  return !!(p && p.kind === 'game');
};

// The tabs shown now: Edit first during brush edit; game projects without
// Stage and Video, with Stills as "Concept" and Environs after Props.
function chatTabsNow() {
  const game = chatGame();
  const tabs = [];
  if (S.editId) tabs.push(CHAT_EDIT_TAB);
  for (const t of CHATTABS) {
    if (game && (t.key === 'stage' || t.key === 'video')) continue;
    tabs.push(game && t.key === 'stills' ? { ...t, label: 'Concept' } : t);
    if (game && t.key === 'props') tabs.push(CHAT_ENVS_TAB);
  }
  return tabs;
}

// The context line's name of a thread.
function chatSubLabel(key) {
  const game = chatGame();
  if (key === 'general') return 'General';
  if (key === 'edit') return 'Edit';
  if (key === 'envs') return 'Environment';
  if (game && key === 'stills') return 'Concept';
  if (game && key === 'locations') return 'Location Concept';
  const t = CHATTABS.find((x) => x.key === key);
  return t ? t.label : 'Stills';
}

function chatIntro(key) {
  const text = CHAT_INTRO[key] || CHAT_INTRO.general;
  if (key !== 'general') return text;
  const who = S.me || S.user;
  return (who ? 'Hi ' + who + ' — ' : 'Hi there — ') + text;
}

// Seeds an empty thread with its introduction.
function seedChat(key) {
  const k = String(key || 'general');
  if (!S.chats || typeof S.chats !== 'object') S.chats = {};
  if (!Array.isArray(S.chats[k])) S.chats[k] = [];
  if (!S.chats[k].length) S.chats[k].push({ role: 'a', text: chatIntro(k) });
  return S.chats[k];
}

function curChat() {
  return seedChat(S.chatTab);
}

// The composer scope whose references the assistant works from, or null.
function chatScope() {
  if (S.chatTab && S.chatTab !== 'general') return S.chatTab;
  if (S.tab === 'video') return 'video';
  return CHAT_IMAGE_SECTIONS.includes(S.tab) ? S.tab : null;
}

function chatRefs() {
  const scope = chatScope();
  return scope && P() ? refsOf(scope) : [];
}

// ---- sending

// One request at a time per drawer.
let chatPending = false;

// The local form has no language model: the bridge sends the request to the service.
function asstAsk() {
  return Promise.reject(new Error('The assistant needs the connection to the server'));
}

// The request for a thread (without its pending entry).
function chatBody(key, thread) {
  const body = {
    projectId: S.pid,
    section: key,
    lang: S.asstLang === 'th' ? 'th' : 'en',
    applyStyle: S.styleOn !== false,
    messages: thread.filter((m) => !m.typing).map((m) => ({ role: m.role === 'u' ? 'user' : 'assistant', content: String(m.text || m.prompt || '') })),
    refIds: chatRefs().map((r) => r.assetId),
  };
  if (key === 'video') body.shot = { dur: Number(S.vdur) || 5, ratio: S.vaspect || '16:9', model: S.vmodel };
  return body;
}

function chatDrop(thread, entry) {
  const i = thread.indexOf(entry);
  if (i >= 0) thread.splice(i, 1);
}

async function sendChat() {
  const inp = $('chatIn');
  const text = inp ? inp.value.trim() : '';
  if (chatPending || !text || !S.pid) return;
  const key = S.chatTab;
  const thread = curChat();
  inp.value = '';
  dockGrow(inp);
  thread.push({ role: 'u', text });
  const body = chatBody(key, thread);
  const pending = { typing: true };
  thread.push(pending);
  chatPending = true;
  renderDock();
  let reply = null;
  try {
    const r = await asstAsk(body);
    reply = { role: 'a', text: String((r && r.note) || ''), fresh: Date.now() };
    if (r && r.prompt) reply.prompt = String(r.prompt);
    if (r && r.spentTHB !== undefined && r.spentTHB !== null) S.spentTHB = Number(r.spentTHB) || 0;
  } catch (e) {
    reply = { role: 'a', text: String((e && e.message) || e) };
  } finally {
    chatPending = false;
    chatDrop(thread, pending);
    thread.push(reply || { role: 'a', text: 'No reply' });
  }
  renderDock();
  if (reply && reply.fresh) {
    try {
      await callOpt('ovReloadMe');
      if (typeof ovCalcTokens === 'function') ovCalcTokens();
    } catch (e) {
      /* the figures catch up with the next reload */
    }
    renderHeader();
    renderAccBar();
  }
}

function chatKey(e) {
  if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
    e.preventDefault();
    sendChat();
  }
}

// The input grows with its content up to its limit.
function dockGrow(input) {
  if (!input) return;
  input.style.height = 'auto';
  input.style.height = Math.min(CHAT_INPUT_MAX, input.scrollHeight) + 'px';
}

function focusChatSoon(ms) {
  setTimeout(() => {
    const inp = $('chatIn');
    if (inp) inp.focus();
  }, ms);
}

// From the composer's "Assistant" button: the prompt area's text goes to the tab of the section.
function sendAssist(section) {
  const ta = $('pb-prompt');
  const text = String(ta ? ta.value : promptOf(S.editId ? 'edit' : section)).trim();
  const keys = chatTabsNow().map((t) => t.key);
  const key = S.editId ? 'edit' : keys.includes(section) || section === 'envs' ? section : 'general';
  if (!S.dockOpen) toggleDock();
  setChatTab(key);
  setTimeout(() => {
    const inp = $('chatIn');
    if (!inp) return;
    if (text) {
      inp.value = text;
      sendChat();
    } else inp.focus();
  }, OV_WAIT.asstHand);
}

// ---- the cards

function cardPrompt(index) {
  const m = curChat()[Number(index)];
  return m && m.prompt ? String(m.prompt) : '';
}

function copyPrompt(index) {
  const text = cardPrompt(index);
  if (!text) return undefined;
  if (typeof window.copyText === 'function') return window.copyText(text, 'Prompt copied');
  toast('Copying needs the app — select the prompt and copy it');
  return false;
}

// Where "Use prompt" drops a prompt, or null.
function usePromptTarget() {
  if (S.chatTab && S.chatTab !== 'general') return S.chatTab === 'stage' ? 'stills' : S.chatTab;
  if (S.tab === 'video') return 'video';
  return CHAT_IMAGE_SECTIONS.includes(S.tab) ? S.tab : null;
}

function fillPrompt(text) {
  const ta = $('pb-prompt');
  if (!ta) return;
  ta.value = text;
  ta.focus();
  ta.setSelectionRange(text.length, text.length);
}

function usePrompt(index) {
  if (!S.pid || !P()) {
    toast('Open a project first');
    return;
  }
  const text = cardPrompt(index);
  if (!text) return;
  if (S.editId) {
    S.compOpen = true;
    draft('edit', text);
    callOpt('drawComp');
    fillPrompt(text);
    toast('Dropped into the edit');
    return;
  }
  const target = usePromptTarget();
  if (!target) {
    toast('Pick a section tab, or open one in the sidebar');
    return;
  }
  S.compOpen = true;
  draft(target, text);
  if (S.tab !== target) goSection(target);
  else {
    renderHeader();
    renderMain();
  }
  fillPrompt(text);
  toast('Dropped into ' + (SECLBL[target] || target));
}

// ---- tabs and the drawer

function setChatTab(key) {
  S.chatTab = String(key);
  seedChat(S.chatTab);
  renderDock();
  focusChatSoon(OV_WAIT.asstFocus);
}

function toggleDock() {
  S.dockOpen = !S.dockOpen;
  renderHeader();
  renderMain();
  if (S.dockOpen) {
    seedChat(S.chatTab);
    renderDock();
    focusChatSoon(OV_WAIT.asstFocus);
  }
}

// Empties the thread in place, so a reply still pending lands in the cleared thread.
function clearChat() {
  const thread = curChat();
  const pending = thread.filter((m) => m.typing);
  thread.length = 0;
  seedChat(S.chatTab);
  thread.push(...pending);
  renderDock();
}

function dockSubText() {
  const p = P();
  return '· ' + chatSubLabel(S.chatTab) + ' · ' + (p ? p.name : '');
}

function renderDockSub() {
  const el = $('dockSub');
  if (el) el.textContent = dockSubText();
}

function dockRefsMarkup() {
  const list = chatRefs();
  const chips = list.length
    ? list.map((r) => html`<span class="dkchip" title="${r.name}">${r.img ? html`<img src="${r.img}" alt="">` : html`<i class="rnoimg"></i>`}<span>${r.name}</span></span>`)
    : html`<span class="dknone">No references attached</span>`;
  return html`<span class="dkwlbl">Working from</span>${chips}`;
}

function updDockRefs() {
  const el = $('dockRefs');
  if (el) el.innerHTML = String(dockRefsMarkup());
}

// Whether the last message still types (and how far it has got).
function twLive(m, last) {
  return !!(last && m.prompt && !m.typed && Date.now() - (Number(m.fresh) || 0) < TW_FRESH_MS);
}

function chatMessage(m, i, last) {
  if (m.typing) return html`<div class="dkmsg a typing" data-key="typing">${dots3()}</div>`;
  const bubble = html`<div class="${'dkmsg ' + (m.role === 'u' ? 'u' : 'a')}">${m.text}</div>`;
  if (!m.prompt) return bubble;
  const shown = twLive(m, last) ? m.prompt.slice(0, Number(m.tw) || 0) : m.prompt;
  return html`${bubble}<div class="dkcard"><div class="dkchead"><span class="dkbadge">Prompt</span><span class="dksp"></span><button class="ghost" onclick="${raw('copyPrompt(' + i + ')')}">${ic('copy')}Copy</button><button class="ghost" onclick="${raw('usePrompt(' + i + ')')}">Use prompt</button></div><div class="dkptext" id="${'dkp' + i}" onclick="twFinish()">${shown}</div></div>`;
}

function dockHeadMarkup() {
  const th = S.asstLang === 'th';
  return html`<span class="dksprk" id="dockSprk">${ic('sparkle')}</span><b>Prompt Assistant</b><span class="dksub" id="dockSub">${dockSubText()}</span><button class="dksty" title="Apply the confirmed project style to assistant prompts" onclick="toggleStyleOn()"><span class="${'dksw' + (S.styleOn !== false ? ' on' : '')}" id="syTogSw"></span>Style</button><button class="dklang" id="asstLangBtn" title="Assistant reply language — prompts always come out in English" onclick="toggleAsstLang()">${th ? 'ไทย' : 'EN'}</button><button class="ghost" onclick="clearChat()">Clear</button>`;
}

function dockTabsMarkup() {
  return chatTabsNow().map((t) => html`<button class="${'dktab' + (t.key === S.chatTab ? ' on' : '')}" onclick="${raw('setChatTab(' + idArg(t.key) + ')')}">${ic(t.icon)}${t.label}</button>`);
}

function dockLogMarkup(thread) {
  const lastIdx = thread.length - 1;
  return html`${thread.map((m, i) => html`<div class="dkitem" data-key="${'m' + i}">${chatMessage(m, i, i === lastIdx)}</div>`)}`;
}

// The drawer's frame: drawn once, so the input keeps what is typed.
const DOCK_FRAME = html`<div class="grip gripdock" onmousedown="gripStart(event,'dockw')"></div><div class="dkhead" id="dockHead"></div><div class="dktabs" id="dockTabs"></div><div class="dklog" id="chatLog"></div><div class="dkfoot"><div class="dkinrow"><textarea id="chatIn" rows="1" placeholder="Describe what you want…" oninput="dockGrow(this)" onkeydown="chatKey(event)"></textarea><button class="primary dksend" id="chatSend" onclick="sendChat()">Send</button></div><div class="dkrefs" id="dockRefs"></div></div>`;

function chatScrollEnd() {
  const log = $('chatLog');
  if (log) log.scrollTop = log.scrollHeight;
}

// Draws the drawer: the head, the tabs and the thread (patched, so messages
// already on screen stay), the Send button's state and the references.
function renderDock() {
  const dock = $('dock');
  if (!dock) return;
  if (!$('chatLog') || !dock.contains($('chatLog'))) dock.innerHTML = String(DOCK_FRAME);
  $('dockHead').innerHTML = String(dockHeadMarkup());
  $('dockTabs').innerHTML = String(html`${dockTabsMarkup()}`);
  setHTML($('chatLog'), dockLogMarkup(curChat()));
  const send = $('chatSend');
  send.disabled = chatPending;
  send.classList.toggle('dim', chatPending);
  updDockRefs();
  chatScrollEnd();
  twHook();
}

// ---- the typewriter

// The card typing now: { timer, msg, el }, or null.
let twRun = null;

function twStop() {
  if (twRun) clearInterval(twRun.timer);
  twRun = null;
}

// After every draw: earlier prompts count as typed; the last message types
// itself while it is fresh, from where it had got to.
function twHook() {
  twStop();
  const thread = curChat();
  const lastIdx = thread.length - 1;
  thread.forEach((m, i) => {
    if (m.prompt && !twLive(m, i === lastIdx)) m.typed = true;
  });
  const m = thread[lastIdx];
  if (!m || !m.prompt || m.typed) return;
  const el = $('dkp' + lastIdx);
  if (!el) return;
  const run = { msg: m, el, timer: 0 };
  run.timer = setInterval(() => twTick(run), OV_WAIT.twTick);
  twRun = run;
}

function twTick(run) {
  if (twRun !== run) return;
  if (!run.el.isConnected) {
    twStop();
    return;
  }
  const m = run.msg;
  m.tw = Math.min(m.prompt.length, (Number(m.tw) || 0) + TW_STEP);
  run.el.textContent = m.prompt.slice(0, m.tw);
  chatScrollEnd();
  if (m.tw >= m.prompt.length) {
    m.typed = true;
    twStop();
  }
}

// A click on the typing card shows the whole prompt.
function twFinish() {
  const run = twRun;
  if (!run) return;
  run.msg.tw = run.msg.prompt.length;
  run.msg.typed = true;
  run.el.textContent = run.msg.prompt;
  twStop();
}
