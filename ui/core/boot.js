// Interface boot: marks the document as loaded by the interface script.
document.documentElement.dataset.ui = 'ready';
