// The prompt assistant in the interface script alone: the tabs for film and
// game projects and during brush edit, the introductions, the section the
// assistant follows, the thread rules of sending (the request's body, one
// reply at a time, replies landing where they were asked), "Use prompt" and
// "Copy", the typewriter and the input's growth. The language model is the
// interface's asstAsk, which a test holds and answers (the service side is
// covered over HTTP and in the browser suite).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor, sleep } from './harness.mjs';

const eq = (a, b, why) => assert.deepEqual(JSON.parse(JSON.stringify(a === undefined ? null : a)), b, why);
const media = (p) => (p ? 'M' + p : null);

const INTRO = {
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

function rawProject(id, name, kind) {
  return {
    id,
    name,
    kind,
    entities: [{ id: id + 'c1', name: 'Dara', category: 'characters', cover: id + 'a1' }],
    assets: [{ id: id + 'a1', cat: 'characters', eid: id + 'c1', name: 'dara front', url: '/m/a1', thumb: '/t/a1', meta: { kind: 'image', created: '2026-08-01' } }],
    renders: [],
  };
}

// The workspace of project p1 (p2 beside it) with the drawer open, and the
// model held: every request waits in w.__asked until the test answers it.
async function ws(opts = {}) {
  const app = await loadApp({ bridge: false, timeScale: opts.timeScale || 0.05, before: opts.before });
  const w = app.window;
  w.S = w.eval('S');
  w.S.snappy = false;
  w.S.me = opts.me === undefined ? 'mali' : opts.me;
  w.__toasts = [];
  w.toast = (m) => w.__toasts.push(String(m));
  w.genGo = () => {};
  w.__asked = [];
  w.asstAsk = (body) =>
    new Promise((resolve, reject) => {
      w.__asked.push({ body: JSON.parse(JSON.stringify(body)), resolve, reject });
    });
  w.S.projects = [w.mapProject(rawProject('p1', 'Night Market', opts.kind || 'film'), null, media), w.mapProject(rawProject('p2', 'Harbour', 'film'), null, media)];
  app.document.getElementById('app').hidden = false;
  await w.openProject('p1');
  w.goSection(opts.tab || 'characters');
  return app;
}

const $ = (w, id) => w.document.getElementById(id);
const thread = (w, key) => (w.S.chats[key] || []).map((m) => (m.typing ? 'typing' : m.role + ':' + (m.text || '') + (m.prompt ? ' [' + m.prompt + ']' : '')));

function say(w, text) {
  $(w, 'chatIn').value = text;
  return w.sendChat();
}

test('tabs for film and game projects and during brush edit; context lines; introductions', async () => {
  for (const [kind, edit, keys, labels] of [
    ['film', false, ['characters', 'locations', 'props', 'stills', 'stage', 'video'], ['Character', 'Location', 'Props', 'Stills', 'Stage', 'Video']],
    ['game', false, ['characters', 'locations', 'props', 'envs', 'stills'], ['Character', 'Location', 'Props', 'Environs', 'Concept']],
    ['film', true, ['edit', 'characters', 'locations', 'props', 'stills', 'stage', 'video'], ['Edit', 'Character', 'Location', 'Props', 'Stills', 'Stage', 'Video']],
  ]) {
    const app = await ws({ kind });
    const w = app.window;
    try {
      if (edit) w.S.editId = 'p1a1';
      w.renderDock();
      eq(w.chatTabsNow().map((t) => t.key), keys, kind + (edit ? ' in brush edit' : ''));
      eq([...w.document.querySelectorAll('.dktab')].map((b) => b.textContent), labels);
      assert.equal(w.document.querySelector('.dktab.on').textContent, 'Character');
      const subs = { film: ['· Character · Night Market', '· Location · Night Market'], game: ['· Character · Night Market', '· Location Concept · Night Market'] }[kind];
      assert.equal($(w, 'dockSub').textContent, subs[0]);
      w.setChatTab('locations');
      assert.equal($(w, 'dockSub').textContent, subs[1]);
      if (kind === 'game') {
        w.setChatTab('stills');
        assert.equal($(w, 'dockSub').textContent, '· Concept · Night Market');
        w.setChatTab('envs');
        assert.equal($(w, 'dockSub').textContent, '· Environment · Night Market');
      }
    } finally {
      await app.close();
    }
  }
  // Every introduction, exactly; the general one greets the user by name, or "there".
  for (const me of ['mali', '']) {
    const app = await ws({ me });
    const w = app.window;
    try {
      for (const key of Object.keys(INTRO)) {
        const want = key === 'general' ? (me ? 'Hi mali — ' : 'Hi there — ') + INTRO.general : INTRO[key];
        eq(w.seedChat(key), [{ role: 'a', text: want }], key);
      }
      w.renderDock();
      assert.equal(w.document.querySelector('#chatLog .dkmsg').textContent, INTRO.characters);
    } finally {
      await app.close();
    }
  }
});

test('the assistant follows the section, except that Stage stays on the stills page', async () => {
  const app = await ws();
  const w = app.window;
  try {
    for (const [section, tab] of [
      ['locations', 'locations'],
      ['other', 'general'],
      ['video', 'video'],
      ['stills', 'stills'],
    ]) {
      w.goSection(section);
      assert.equal(w.S.chatTab, tab, section);
      assert.ok(w.document.querySelector('#chatLog .dkmsg'), 'the followed thread is seeded and drawn');
    }
    w.setChatTab('stage');
    w.goSection('stills');
    assert.equal(w.S.chatTab, 'stage');
    assert.equal($(w, 'dockSub').textContent, '· Stage · Night Market');
    w.goSection('props');
    assert.equal(w.S.chatTab, 'props');
  } finally {
    await app.close();
  }
});

test('sending: the body, one reply at a time, replies land where they were asked, failures leave nothing pending', async () => {
  const app = await ws();
  const w = app.window;
  try {
    w.S.asstLang = 'th';
    w.S.styleOn = false;
    // The "Working from" strip follows the composer's references.
    assert.equal($(w, 'dockRefs').textContent, 'Working fromNo references attached');
    w.toggleAssetRef('characters', 'p1a1');
    assert.equal($(w, 'dockRefs').textContent, 'Working fromdara front');
    say(w, '  A fisherman <b>old</b>  ');
    assert.equal(w.__asked.length, 1);
    eq(w.__asked[0].body, {
      projectId: 'p1',
      section: 'characters',
      lang: 'th',
      applyStyle: false,
      messages: [
        { role: 'assistant', content: INTRO.characters },
        { role: 'user', content: 'A fisherman <b>old</b>' },
      ],
      refIds: ['p1a1'],
    });
    assert.equal($(w, 'chatIn').value, '');
    assert.ok(w.document.querySelector('#chatLog .typing .wdots'), 'three dots while pending');
    const send = $(w, 'chatSend');
    assert.ok(send.disabled && send.classList.contains('dim'), 'Send is disabled and dimmed while pending');
    assert.equal(w.document.querySelector('#chatLog .dkmsg.u').textContent, 'A fisherman <b>old</b>', 'the text is text');

    // Nothing happens while a reply is pending, nor for empty input.
    say(w, 'second');
    assert.equal(w.__asked.length, 1);
    assert.equal($(w, 'chatIn').value, 'second', 'the refused text stays in the input');

    // The reply lands in the tab it was asked from, after a switch.
    w.setChatTab('props');
    w.__asked[0].resolve({ note: 'Wrote it <img src=x onerror="window.__x=1">', prompt: 'Character: a fisherman', spentTHB: 12.5 });
    await waitFor(() => !w.S.chats.characters.some((m) => m.typing), 2000, 'the reply');
    eq(thread(w, 'characters'), ['a:' + INTRO.characters, 'u:A fisherman <b>old</b>', 'a:Wrote it <img src=x onerror="window.__x=1"> [Character: a fisherman]']);
    eq(thread(w, 'props'), ['a:' + INTRO.props]);
    assert.equal(w.S.spentTHB, 12.5);
    assert.equal($(w, 'chatSend').disabled, false);
    assert.equal($(w, 'chatIn').value, 'second', 'typed text survives the redraw');
    w.setChatTab('characters');
    assert.equal(w.document.querySelectorAll('#chatLog img').length, 0, 'a note is never markup');

    // Earlier replies go back as their notes, one without a note as its prompt; no shot outside Video.
    w.S.chats.characters.push({ role: 'a', text: '', prompt: 'only a prompt' });
    say(w, 'again');
    const again = w.__asked[1].body;
    eq(again.messages.slice(2).map((m) => m.content), ['Wrote it <img src=x onerror="window.__x=1">', 'only a prompt', 'again']);
    assert.equal('shot' in again, false);
    w.__asked[1].reject(new Error('Out of credits — ask a manager to purchase more'));
    await waitFor(() => !w.S.chats.characters.some((m) => m.typing), 2000, 'the failure');
    eq(thread(w, 'characters').slice(-1), ['a:Out of credits — ask a manager to purchase more']);
    assert.equal($(w, 'chatSend').disabled, false);

    // The video tab sends the shot.
    w.S.vdur = 8;
    w.S.vaspect = '21:9';
    w.S.vmodel = 'Seedance 2.5';
    w.setChatTab('video');
    const sent = say(w, 'a dolly');
    eq(w.__asked[2].body.shot, { dur: 8, ratio: '21:9', model: 'Seedance 2.5' });
    eq(w.__asked[2].body.refIds, [], 'the video tab works from the video references');
    // Clearing while the reply is pending: the thread starts again and the reply still lands in it.
    w.clearChat();
    eq(thread(w, 'video'), ['a:' + INTRO.video, 'typing']);
    w.__asked[2].resolve({ note: 'ok' });
    await sent;
    eq(thread(w, 'video'), ['a:' + INTRO.video, 'a:ok']);
  } finally {
    await app.close();
  }
});

test('a project change ends the conversations: project B never shows project A’s threads', async () => {
  const app = await ws();
  const w = app.window;
  try {
    say(w, 'secret plan for p1');
    w.__asked[0].resolve({ note: 'p1 note', prompt: 'p1 prompt' });
    await waitFor(() => w.S.chats.characters.length === 3, 2000, 'the reply');
    await w.openProject('p2');
    w.goSection('characters');
    w.renderDock();
    assert.ok(!$(w, 'dock').textContent.includes('p1'), 'nothing of project A in the drawer');
    eq(thread(w, 'characters'), ['a:' + INTRO.characters]);
  } finally {
    await app.close();
  }
});

test('Use prompt: the target of each tab and section; Copy hands the prompt over', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const card = (tab) => {
      w.S.chats[tab] = [{ role: 'a', text: 'intro' }, { role: 'a', text: 'note', prompt: 'PROMPT for ' + tab, typed: true }];
    };
    const cases = [
      // [chat tab, section, editId, pid, toast, section after, prompt where]
      ['stage', 'locations', null, 'p1', 'Dropped into Stills', 'stills', 'stills'],
      ['characters', 'props', null, 'p1', 'Dropped into Characters', 'characters', 'characters'],
      ['general', 'other', null, 'p1', 'Pick a section tab, or open one in the sidebar', 'other', null],
      ['general', 'video', null, 'p1', 'Dropped into Video', 'video', 'video'],
      ['general', 'locations', null, 'p1', 'Dropped into Locations', 'locations', 'locations'],
      ['characters', 'characters', 'p1a1', 'p1', 'Dropped into the edit', 'characters', 'edit'],
      ['characters', 'characters', null, null, 'Open a project first', 'characters', null],
    ];
    for (const [tab, section, editId, pid, toast, after, where] of cases) {
      w.S.editId = null;
      w.goSection(section);
      w.S.chatTab = tab;
      w.S.editId = editId;
      w.S.compOpen = false;
      card(tab);
      w.S.pid = pid;
      w.__toasts.length = 0;
      w.usePrompt(1);
      const why = tab + ' in ' + section + (editId ? ' during brush edit' : '') + (pid ? '' : ' without a project');
      eq(w.__toasts, [toast], why);
      w.S.pid = 'p1';
      assert.equal(w.S.tab, after, why);
      if (where) {
        assert.equal(w.promptOf(where), 'PROMPT for ' + tab, why);
        const ta = $(w, 'pb-prompt');
        assert.equal(ta && ta.value, 'PROMPT for ' + tab, why);
        assert.equal(w.document.activeElement, ta, why);
      }
      if (where) assert.equal(w.S.compOpen, true, 'the composer shows again: ' + why);
    }
    w.S.editId = null;
    const copies = [];
    w.copyText = (text, message) => copies.push([text, message]);
    w.S.chatTab = 'props';
    card('props');
    w.copyPrompt(1);
    eq(copies, [['PROMPT for props', 'Prompt copied']]);
  } finally {
    await app.close();
  }
});

test('the composer’s Assistant button sends the typed prompt to the section’s tab', async () => {
  const app = await ws({ tab: 'props' });
  const w = app.window;
  try {
    w.S.dockOpen = false;
    w.renderMain();
    const ta = $(w, 'pb-prompt');
    ta.value = '  a brass lantern ';
    w.sendAssist('props');
    assert.equal(w.S.dockOpen, true);
    assert.equal(w.S.chatTab, 'props');
    await waitFor(() => w.__asked.length === 1, 2000, 'the send');
    eq(w.__asked[0].body.messages.slice(-1), [{ role: 'user', content: 'a brass lantern' }]);
    w.__asked[0].resolve({ note: 'n' });
    await waitFor(() => !w.eval('chatPending'), 2000, 'the reply');
    await sleep(20);
    // Other Assets has no tab: the general thread; no text only focuses the input.
    w.goSection('other');
    $(w, 'pb-prompt').value = '';
    w.sendAssist('other');
    assert.equal(w.S.chatTab, 'general');
    await waitFor(() => w.document.activeElement === $(w, 'chatIn'), 2000, 'the focus');
    assert.equal(w.__asked.length, 1);
  } finally {
    await app.close();
  }
});

test('typewriter: types the fresh last prompt, resumes, one timer, a click finishes, old replies show whole', async () => {
  const live = new Set();
  const app = await ws({
    timeScale: 1,
    before(win) {
      const si = win.setInterval.bind(win);
      const ci = win.clearInterval.bind(win);
      win.setInterval = (fn, ms, ...rest) => {
        const id = si(fn, ms, ...rest);
        if (ms === 12) live.add(id);
        return id;
      };
      win.clearInterval = (id) => {
        live.delete(id);
        return ci(id);
      };
    },
  });
  const w = app.window;
  try {
    const prompt = 'P'.repeat(300);
    const card = () => $(w, 'dkp2');
    w.S.chats.characters = [{ role: 'a', text: 'intro' }, { role: 'u', text: 'go' }, { role: 'a', text: 'note', prompt, fresh: Date.now(), tw: 30 }];
    w.renderDock();
    assert.equal(card().textContent.length, 30, 'resumes from the stored position');
    w.renderDock();
    w.renderDock();
    assert.equal(live.size, 1, 'one timer after several redraws');
    await waitFor(() => card().textContent.length > 36, 2000, 'typing');
    assert.ok(card().textContent.length < 300);
    card().click();
    assert.equal(card().textContent, prompt, 'a click finishes');
    assert.equal(live.size, 0);
    w.renderDock();
    assert.equal(card().textContent, prompt, 'a typed prompt stays whole');

    // Older than 30 s: whole at once, no timer. Only the last message types.
    w.S.chats.characters.push({ role: 'a', text: 'late', prompt: 'Q'.repeat(50), fresh: Date.now() - 31000 });
    w.S.chats.characters[2].typed = false;
    w.S.chats.characters[2].fresh = Date.now();
    w.renderDock();
    assert.equal($(w, 'dkp3').textContent, 'Q'.repeat(50));
    assert.equal(card().textContent, prompt, 'an earlier prompt never types');
    assert.equal(live.size, 0);

    // A fresh reply types to its end by itself and stops.
    w.S.chats.characters.push({ role: 'a', text: 'new', prompt: 'R'.repeat(40), fresh: Date.now() });
    w.renderDock();
    assert.equal($(w, 'dkp4').textContent, '');
    await waitFor(() => $(w, 'dkp4').textContent.length === 40, 2000, 'the end');
    await waitFor(() => live.size === 0, 500, 'the timer to stop');
    assert.equal(w.S.chats.characters[4].typed, true);
  } finally {
    await app.close();
  }
});

test('the input grows with its content up to 150 px; Enter sends, Shift+Enter does not', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const inp = $(w, 'chatIn');
    let h = 0;
    Object.defineProperty(inp, 'scrollHeight', { get: () => h });
    for (const [content, want] of [
      [60, '60px'],
      [150, '150px'],
      [400, '150px'],
    ]) {
      h = content;
      w.dockGrow(inp);
      assert.equal(inp.style.height, want);
    }
    inp.value = 'line';
    inp.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', shiftKey: true, bubbles: true }));
    assert.equal(w.__asked.length, 0);
    inp.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.equal(w.__asked.length, 1);
    w.__asked[0].resolve({ note: 'n' });
    await waitFor(() => !w.eval('chatPending'), 2000, 'the reply');
    await sleep(20);
  } finally {
    await app.close();
  }
});
