// Named sub-items against the service: every change of an entity or folder
// is one call (create, one-field PATCH, delete) followed by a project reload,
// so the wall shows the service's state. A refused change rejects with the
// service's message and still reloads, which puts back what the service holds
// (a refused rename shows the old name again).
REPLACE.entSend = async function entSend(call) {
  const pid = S.pid;
  let r;
  try {
    if (call.op === 'create') r = await API.newEntity(pid, call.body);
    else if (call.op === 'delete') r = await API.deleteEntity(call.id);
    else r = await API.updateEntity(call.id, call.body);
  } catch (e) {
    if (!e.transport) await window.ovReloadProject(pid).catch(() => null);
    throw e;
  }
  await window.ovReloadProject(pid);
  return r && typeof r === 'object' ? r : {};
};
