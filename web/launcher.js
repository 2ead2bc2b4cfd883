// PLACEHOLDER script until the real one lands.
document.documentElement.dataset.script = "loaded";
