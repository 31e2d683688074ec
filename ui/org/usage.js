// The Usage & cost page, for one project (its 'usage' section) or for the
// whole organisation: the heading with today's rate, four figures, where the
// money goes, unit prices, spend by project (organisation-wide), the model
// panels of the usage log (organisation-wide), and today's exchange rate.
// Prices quoted here carry the margin of the current lens and come from the
// loaded model registry.

// Satang per second at 1080p and 4K for the house video model.
const rate1080 = () => vidSatPerSec('Seedance 2.5', '1080p');
const rate4k = () => vidSatPerSec('Seedance 2.5', '4K');

function pct(part, whole) {
  return whole ? Math.round((part / whole) * 100) : 0;
}

function usagePanel(title, sub, body) {
  return html`<section class="upanel"><div class="uphead"><h2>${title}</h2><div class="upsub">${sub}</div></div>${body}</section>`;
}

function usageFigure(label, value, under, cls) {
  return html`<div class="ufig"><div class="micro">${label}</div><div class="ufval${cls ? ' ' + cls : ''}">${value}</div><div class="ufsub">${under}</div></div>`;
}

// The spend keys with spend and runs, highest spend first (ties keep key order).
function usageRows(spend, runs) {
  return SPENDKEYS.map((k, i) => ({ k, i, spend: Number(spend[k]) || 0, runs: Number(runs[k]) || 0 })).sort(
    (a, b) => b.spend - a.spend || a.i - b.i,
  );
}

function largestKey(p) {
  let best = null;
  for (const k of SPENDKEYS) {
    const v = (p.spend && Number(p.spend[k])) || 0;
    if (v > 0 && (!best || v > p.spend[best])) best = k;
  }
  return best;
}

function rateHeadText() {
  const fx = S.fx || {};
  return " · today's rate 1 USD = ฿" + fxRate().toFixed(3) + ' (' + (fx.live ? 'live, checked ' + (fx.checked || '') : 'last known') + ')';
}

function viewUsage(project) {
  const p = project && typeof project === 'object' ? project : null;
  const all = p ? { spend: p.spend || {}, runs: p.runs || {} } : acctSpend();
  const rows = usageRows(all.spend, all.runs);
  const total = rows.reduce((s, r) => s + r.spend, 0);
  const runCount = rows.reduce((s, r) => s + r.runs, 0);
  const max = Math.max(1, rows[0].spend);
  const top = rows.find((r) => r.spend > 0) || null;
  const l = left();
  const pack = COST_STILL_PACK_F();
  const packQ = withMargin(pack);
  const r1080 = rate1080();
  const out = [];

  // 1. Heading.
  const sub = (p ? p.name : 'Organisation Usage Log · all projects in ' + ((S.org && S.org.name) || '')) + rateHeadText();
  const actions = [];
  if (!p) {
    actions.push(
      html`<button class="ghost" onclick="fetchFx(true)">${ic('refresh')}Rate</button>`,
      html`<button class="ghost" onclick="callOpt('exportLog')">${ic('arrowDown')}Export CSV</button>`,
    );
  }
  actions.push(html`<button class="ghost" onclick="callOpt('exportReport','usage')">${ic('arrowDown')}Export PDF</button>`);
  out.push(bigHead(p ? 'Project Usage Log' : 'Usage Log', sub, actions));

  // 2. Four figures.
  const connected = PROVIDERS.filter((v) => S.org && S.org.keys && typeof S.org.keys[v.key] === 'string' && S.org.keys[v.key] !== '').length;
  out.push(
    html`<div class="ufigs">${[
      usageFigure('Total spent', fmt(total), baht(total) + ' · ' + dollars(total)),
      usageFigure(
        'Heaviest category',
        top ? html`${ic(SPENDICON[top.k])}${SPENDLBL[top.k]}` : '—',
        top ? pct(top.spend, total) + '% of spend · ' + baht(top.spend) : 'nothing yet',
        'ufword',
      ),
      usageFigure('Generation runs', fmt(runCount), 'avg ' + (total && runCount ? baht(total / runCount) : '฿0.00') + ' per run'),
      usageFigure('Models connected', connected + ' / ' + PROVIDERS.length, 'curated and connected by the platform'),
    ]}</div>`,
  );

  // 3. Where the money goes.
  const where = [];
  if (total !== 0) {
    const bars = rows.map((r) => {
      const w = Math.max(0, Math.min(100, (r.spend / max) * 100));
      return html`<div class="urow" data-key="u-${r.k}"><div class="urlbl">${ic(SPENDICON[r.k])}<span>${SPENDLBL[r.k]}</span></div><div class="urruns">${countText(
        r.runs,
        'run',
      )}</div><div class="urbar"><i class="${r.k === 'video' ? 'vid' : 'acc'}" style="width:${w.toFixed(2)}%"></i></div><div class="uramt">${baht(
        r.spend,
      )}</div><div class="urpct">${pct(r.spend, total)}%</div></div>`;
    });
    where.push(html`<div class="urows">${bars}</div>`);
  } else {
    where.push(html`<p class="uempty">No spend recorded yet.</p>`);
  }
  if (top) {
    let note = SPENDLBL[top.k] + ' is your biggest cost at ' + baht(top.spend) + '. ';
    if (top.k === 'video') {
      const k = pack ? Math.round((5 * r1080) / pack) : 0;
      note += 'Video runs about ' + k + '× a still pack — lock the look in stills first, then render.';
    } else {
      note += 'A run of 4 images costs ' + baht(packQ) + ' — ' + baht(packQ / 4) + ' per usable image if you keep them all.';
    }
    where.push(html`<p class="unote">${note}</p>`);
  }
  out.push(usagePanel('Where the money goes', 'Ranked by spend. The widest bar is your most expensive habit.', where));

  // 4. Unit prices.
  const card = (label, sat) =>
    html`<div class="ucard"><div class="micro">${label}</div><div class="ucval">${baht(sat)}</div><div class="ucsub">≈ ${dollars(sat)}</div></div>`;
  const packs = packQ ? Math.floor(l / packQ) : 0;
  const eight = withMargin(8 * r1080);
  const renders = eight ? Math.floor(l / eight) : 0;
  out.push(
    usagePanel(
      'Unit prices',
      'What each action costs you.',
      html`<div class="ucards">${[
        card('Still pack (4 images)', packQ),
        card('Per image', packQ / 4),
        card('2.5 · 5s 1080p', withMargin(5 * r1080)),
        card('2.5 · 10s 1080p', withMargin(10 * r1080)),
        card('2.5 · 15s 1080p', withMargin(15 * r1080)),
        card('2.5 · 15s 4K', withMargin(15 * rate4k())),
      ]}</div><p class="unote">Your remaining ${baht(l)} buys about ${fmt(packs)} still packs or ${fmt(renders)} eight-second 1080p renders.</p>`,
    ),
  );

  // 5. By project (organisation-wide).
  if (!p) {
    const scale = Math.max(1, (S.tokens && S.tokens.used) || 0);
    const projs = S.projects.map((q) => {
      const used = pUsed(q);
      const k = largestKey(q);
      const w = Math.max(0, Math.min(100, (used / scale) * 100));
      return html`<div class="uproj" data-key="up-${q.id}"><div class="upname"><button class="link" onclick="openProject(${idArg(q.id)})">${q.name}</button><span class="dim2">${
        k ? 'mostly ' + SPENDLBL[k] : '—'
      }</span></div><div class="urbar"><i class="acc" style="width:${w.toFixed(2)}%"></i></div><div class="upamt"><b>${fmt(used)} tk</b><span class="dim2">${baht(
        used,
      )}</span></div></div>`;
    });
    out.push(usagePanel('By project', 'Which production is eating the budget.', html`<div class="uprojs">${projs}</div>`));
    // 6. The usage log's model panels.
    out.push(raw(callOpt('adminPanels') || ''));
  }

  // 7. Today's exchange rate.
  const fx = S.fx || {};
  const live = !!fx.live;
  const status = live
    ? html`<div class="ucval fxlive">● Live</div><div class="ucsub">checked ${fx.checked || ''}</div>`
    : html`<div class="ucval fxlast">● Last known</div><div class="ucsub">feed unreachable — cached</div>`;
  out.push(
    usagePanel(
      "Today's exchange rate",
      'Fetched automatically once a day — nothing to set by hand.',
      html`<div class="ufx"><div class="ufxc"><div class="micro">USD ${ic('arrowRight')} THB</div><div class="ucval">฿${fxRate().toFixed(3)}</div><div class="ucsub">rate date ${
        fx.date || ''
      }</div></div><div class="ufxc"><div class="micro">Still pack price</div><div class="ucval">${baht(pack)}</div><div class="ucsub">≈ ${dollars(
        pack,
      )} provider cost</div></div><div class="ufxc"><div class="micro">Status</div>${status}</div><div class="ufxc"><div class="micro">Source</div><div class="ufxsrc">${
        fx.source || ''
      }</div><button class="ghost" onclick="fetchFx(true)">${ic('refresh')}Refresh now</button></div></div><p class="unote">You top up and spend in baht. The models bill in USD, so every price here is that USD cost converted at the rate above — refreshed once every 24 hours, so what you see is the real cost on the day.</p>`,
    ),
  );
  return html`<div class="usage">${out}</div>`;
}
