// The prompt assistant against the service: one reply of the language model
// for a thread (POST /api/assistant, charged per reply).
REPLACE.asstAsk = function asstAsk(body) {
  return API.assistant(body);
};
