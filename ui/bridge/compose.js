// The composer against the service: reference uploads through the upload
// transport (media paths become addresses with the token), drafts saved and
// deleted on the service with a project reload, and translation of Thai
// prompts.
REPLACE.refUpload = async function refUpload(projectId, body, progress) {
  const r = await API.upload(projectId, body, progress);
  return { id: String(r.id), url: r.url ? API.media(r.url) : null };
};

REPLACE.draftSend = async function draftSend(pid, body) {
  const r = await API.saveDraft(pid, body);
  await window.ovReloadProject(pid).catch(() => null);
  return r && typeof r === 'object' ? r : {};
};

REPLACE.draftDrop = function draftDrop(id) {
  return API.deleteDraft(id).catch(() => null);
};

REPLACE.translateText = function translateText(text) {
  return API.translate({ text });
};
