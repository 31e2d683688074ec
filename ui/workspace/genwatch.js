// Following generation runs: the image-job poll per project and the render
// poll per render, each started at most once whoever asks (a request, a lost
// reply, entering the application, a live notice), and the live status chip in
// the title strip with its panel.

// ---- polls

// Image jobs per project: { sig, live: ids running or queued, failed: ids known failed }.
const jobPolls = new Map();

// Follows a project's image jobs until none is running or queued. Answers
// whether a new loop started (false when one already runs).
function pollJobs(pid) {
  const id = String(pid);
  if (jobPolls.has(id)) return false;
  const held = heldProject(id);
  const items = held ? allAssets(held) : [];
  const st = {
    sig: null,
    live: new Set(listOf(held && held.jobs).map(String)),
    failed: new Set(items.filter((a) => a && a.failed && a.jobId).map((a) => a.jobId)),
  };
  jobPolls.set(id, st);
  setTimeout(() => jobLook(id, st), OV_WAIT.genJobFirst);
  return true;
}

async function jobLook(id, st) {
  let jobs;
  try {
    jobs = listOf(await genSend('jobs', id)).filter((j) => j && j.id !== undefined && j.id !== null);
  } catch (e) {
    setTimeout(() => jobLook(id, st), OV_WAIT.genJobEvery);
    return;
  }
  const sig = jobs.map((j) => j.id + ':' + j.status).join(',');
  const live = new Set(jobs.filter((j) => runActive(j.status)).map((j) => String(j.id)));
  const listed = new Set(jobs.map((j) => String(j.id)));
  const failedNow = jobs.filter((j) => j.status === 'failed').map((j) => String(j.id));
  const newFail = failedNow.some((j) => !st.failed.has(j));
  // Images landed when a job that was running or queued has left the list.
  const landed = st.live.size ? [...st.live].some((j) => !listed.has(j)) : st.sig === null;
  if ((st.sig !== null && sig !== st.sig) || (st.sig === null && !live.size)) {
    try {
      await loadProjectRecord(id);
    } catch (e) {
      /* the next look or notice catches up */
    }
    await genAcct();
    await genLedger();
    if (projShown(id)) {
      renderHeader();
      renderMain();
    }
    if (newFail) toast('An image generation failed — the tile has the reason');
    else if (landed) {
      toast('Images ready');
      wtNotify(id);
    }
  }
  st.sig = sig;
  st.live = live;
  for (const j of failedNow) st.failed.add(j);
  if (!live.size) {
    jobPolls.delete(id);
    return;
  }
  setTimeout(() => jobLook(id, st), OV_WAIT.genJobEvery);
}

// Render ids being followed.
const renderPolls = new Set();

// Follows one render until it is done or failed. Answers whether a new loop started.
function pollRender(pid, rid) {
  const id = String(rid);
  if (renderPolls.has(id)) return false;
  renderPolls.add(id);
  setTimeout(() => renderLook(String(pid), id), OV_WAIT.genRenderFirst);
  return true;
}

async function renderLook(pid, id) {
  let r;
  try {
    r = await genSend('render', id);
  } catch (e) {
    // A render the service no longer has is not followed any further.
    if (e && e.status === 404) renderPolls.delete(id);
    else setTimeout(() => renderLook(pid, id), OV_WAIT.genRenderEvery);
    return;
  }
  r = r || {};
  const status = r.status === 'queued' ? 'rendering' : String(r.status || '');
  const held = heldProject(pid);
  const it = held && listOf(held.renders).find((x) => x && x.id === id);
  if (it) {
    if (status) it.status = status;
    it.prog = Number(r.prog) || 0;
    for (const k of ['img', 'tn', 'video', 'orig']) if (r[k]) it[k] = r[k];
    it.error = r.error || null;
  }
  if (projShown(pid) && S.tab === 'video') renderMain();
  if (status !== 'done' && status !== 'failed') {
    setTimeout(() => renderLook(pid, id), OV_WAIT.genRenderEvery);
    return;
  }
  renderPolls.delete(id);
  if (status === 'done') {
    callOpt('ovSyncSchedule', pid);
    wtNotify(pid);
    toast('Render complete');
  } else {
    toast('Render failed — ' + (r.error || 'provider error') + ' · charge reversed');
  }
  await genAcct();
  if (projShown(pid)) renderHeader();
  if (isManager()) {
    await genLedger();
    if (S.showUsage || S.tab === 'usage') renderMain();
  }
}

// Follows the running renders of a project record ({ id, renders }), as the
// service lists them or as the project record holds them.
function ovWatchRenders(p) {
  if (!p || p.id === undefined || p.id === null) return;
  for (const r of listOf(p.renders)) {
    if (r && r.id !== undefined && r.id !== null && !r.local && (r.status === 'rendering' || r.status === 'queued')) pollRender(p.id, r.id);
  }
}

// ---- live status chip

// The rows of work in progress in the open project: { icon, label, state, n }.
function genTasks() {
  const p = P();
  if (!p) return [];
  const rows = [];
  for (const r of listOf(p.renders)) {
    if (!r || r.draft || r.removed || r.status !== 'rendering') continue;
    rows.push({ icon: 'film', label: r.name && r.name !== '…' ? r.name : 'Video clip', state: 'Generating…', n: 1 });
  }
  const items = allAssets(p);
  for (const a of items) if (a && a.uploading) rows.push({ icon: 'arrowUp', label: a.name || 'Import', state: 'Importing…', n: 1 });
  const running = items.filter((a) => a && a.pending && !a.qd).length;
  const queued = items.filter((a) => a && a.pending && a.qd).length;
  if (running) rows.push({ icon: 'image', label: plural(running, 'image'), state: 'Generating…', n: running, images: true });
  if (queued) rows.push({ icon: 'image', label: plural(queued, 'image'), state: 'Waiting in queue', n: queued, images: true });
  return rows;
}

const genTotal = (rows) => rows.reduce((sum, r) => sum + (r.images ? r.n : 1), 0);

function genPanelMarkup(rows) {
  if (!rows.length) return html`<div class="gpempty">Nothing in progress.</div>`;
  return rows.map((r) => html`<div class="gprow">${ic(r.icon)}<span class="gplbl">${r.label}</span><span class="gpstate">${r.state}</span></div>`);
}

// What the chip and the panel last showed, so an unchanged tick touches nothing.
let chipShown = '';
let panelShown = '';
const rowsKey = (rows) => rows.map((r) => r.icon + '\u0001' + r.label + '\u0001' + r.state).join('\u0002');

// Brings the chip (and an open panel) up to date with the open project.
function updGenChip() {
  const chip = $('genChip');
  if (!chip) return;
  const rows = genTasks();
  const panel = $('genPanel');
  if (!rows.length) {
    if (chip.innerHTML) chip.innerHTML = '';
    chipShown = '';
    chip.removeAttribute('title');
    if (panel) panel.remove();
    return;
  }
  const total = genTotal(rows);
  if (chipShown !== String(total) || !chip.firstElementChild) {
    chip.innerHTML = String(html`<button class="gchip" onclick="toggleGenPanel(event)"><span class="spin"></span><b>${total}</b> Generating</button>`);
    chip.title = plural(total, 'item') + ' in progress';
    chipShown = String(total);
  }
  if (panel) {
    const key = rowsKey(rows);
    if (panel.dataset.key !== key || panelShown !== key) {
      panel.innerHTML = String(genPanelMarkup(rows));
      panel.dataset.key = key;
      panelShown = key;
    }
  }
}

function toggleGenPanel(e) {
  if (e && e.stopPropagation) e.stopPropagation();
  const open = $('genPanel');
  if (open) {
    open.remove();
    return;
  }
  const rows = genTasks();
  if (!rows.length) return;
  const chip = $('genChip');
  const panel = document.createElement('div');
  panel.id = 'genPanel';
  panel.className = 'genpanel';
  panel.innerHTML = String(genPanelMarkup(rows));
  panel.dataset.key = rowsKey(rows);
  panelShown = panel.dataset.key;
  if (chip && chip.getBoundingClientRect) {
    const b = chip.getBoundingClientRect();
    panel.style.top = Math.round(b.bottom + 6) + 'px';
    panel.style.right = Math.max(8, Math.round(window.innerWidth - b.right)) + 'px';
  }
  document.body.appendChild(panel);
}

// A click outside the chip and its panel closes the panel.
document.addEventListener('click', (e) => {
  const panel = $('genPanel');
  if (!panel) return;
  const chip = $('genChip');
  if (panel.contains(e.target) || (chip && chip.contains(e.target))) return;
  panel.remove();
});
setInterval(updGenChip, OV_WAIT.genChip);
