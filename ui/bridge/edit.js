// Brush edit against the service: the painted picture and the prompt are
// posted; the result is an image job of the project.
REPLACE.editSend = function editSend(projectId, body) {
  return API.editImage(projectId, body);
};
