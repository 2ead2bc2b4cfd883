"use strict";

// The page's whole logic. It reaches the program only through window.velmora
// (invoke and listen); every text that comes from the program is inserted as
// text, never as markup.
(function () {
  const velmora = window.velmora;

  const REMEMBERED_USERNAME = "lanceur.username";
  const PLAY_COOLDOWN_MS = 6000;
  const MB = 1000000;
  const PHASES = {
    checking: "Recherche des mises à jour…",
    launcher: "Mise à jour du lanceur…",
    scanning: "Vérification des fichiers…",
    downloading: "Téléchargement du jeu…",
    installing: "Installation…",
    ready: "Le jeu est à jour.",
    failed: "Mise à jour impossible.",
  };
  const NEWS_DATE = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long" });
  const COUNT = new Intl.NumberFormat("fr-FR", { maximumFractionDigits: 0 });
  const ONE_DECIMAL = new Intl.NumberFormat("fr-FR", {
    minimumFractionDigits: 1,
    maximumFractionDigits: 1,
  });
  const SEPARATOR = " · ";

  function byId(id) {
    return document.getElementById(id);
  }

  const el = {
    accountBar: byId("account-bar"),
    accountName: byId("account-name"),
    accountEclats: byId("account-eclats"),
    accountEclatsValue: byId("account-eclats-value"),
    settingsOpen: byId("settings-open"),
    launcherNotice: byId("launcher-notice"),
    launcherNoticeText: byId("launcher-notice-text"),
    loginScreen: byId("login-screen"),
    login: byId("login"),
    username: byId("username"),
    password: byId("password"),
    caps: byId("caps"),
    remember: byId("remember"),
    loginSubmit: byId("login-submit"),
    loginMessage: byId("login-message"),
    insecure: byId("insecure"),
    homeScreen: byId("home-screen"),
    homeTitle: byId("home-title"),
    welcomeName: byId("welcome-name"),
    welcomeEclats: byId("welcome-eclats"),
    homeMessage: byId("home-message"),
    newsList: byId("news-list"),
    newsEmpty: byId("news-empty"),
    updateText: byId("update-text"),
    updateDetail: byId("update-detail"),
    updateFill: byId("update-fill"),
    retry: byId("retry"),
    play: byId("play"),
    settings: byId("settings"),
    installDir: byId("install-dir"),
    folderChange: byId("folder-change"),
    folderOpen: byId("folder-open"),
    verify: byId("verify"),
    settingsMessage: byId("settings-message"),
    logout: byId("logout"),
    launcherVersion: byId("launcher-version"),
  };

  let profile = null;
  let update = null;
  let launching = false;

  function errorText(error) {
    if (error !== null && error !== undefined && error.message !== null && error.message !== undefined) {
      return error.message;
    }
    return String(error);
  }

  function showMessage(element, text, isError = true) {
    const shown = text === null || text === undefined ? "" : String(text);
    element.textContent = shown;
    element.hidden = shown === "";
    element.classList.toggle("error", isError);
    describePassword();
  }

  // A live region speaks at every change of its text, even to the same words: records that come
  // every 250 ms must leave an unchanged text alone.
  function setText(element, text) {
    if (element.textContent !== text) {
      element.textContent = text;
    }
  }

  // A hidden element named by aria-describedby is still read out, so the password field names
  // only the hint and the message that show.
  function describePassword() {
    const shown = [el.caps, el.loginMessage].filter((line) => !line.hidden).map((line) => line.id);
    if (shown.length > 0) {
      el.password.setAttribute("aria-describedby", shown.join(" "));
    } else {
      el.password.removeAttribute("aria-describedby");
    }
  }

  function unavailable(control) {
    return control.disabled || control.getAttribute("aria-disabled") === "true";
  }

  // A control that the page disables while it holds the keyboard focus keeps the focus: disabled,
  // it would drop the focus to the document, and a focus moved on may land on a link that the
  // player's next Enter opens outside the window. It is marked aria-disabled instead (read as
  // unavailable, drawn as disabled, answering no activation) until it is enabled again or the
  // focus leaves it.
  function setDisabled(control, disabled) {
    if (!disabled) {
      control.removeAttribute("aria-disabled");
      control.disabled = false;
    } else if (document.activeElement === control && !control.disabled) {
      control.setAttribute("aria-disabled", "true");
    } else {
      control.removeAttribute("aria-disabled");
      control.disabled = true;
    }
  }

  // Binds the action of a control whose state setDisabled sets. The window losing the focus
  // leaves the control focused in its document: only a focus moved elsewhere in the page
  // disables it for real.
  function onActivate(control, action) {
    control.addEventListener("click", () => {
      if (!unavailable(control)) {
        action();
      }
    });
    control.addEventListener("blur", () => {
      if (control.getAttribute("aria-disabled") === "true" && document.activeElement !== control) {
        setDisabled(control, true);
      }
    });
  }

  function setBusy(container, busy) {
    for (const control of container.querySelectorAll("button, input")) {
      control.disabled = busy;
    }
  }

  // Tenths are rounded on the integer byte count, so that an exact half
  // (1 250 000 bytes) goes away from zero whatever the binary value of the quotient.
  function megabytes(bytes) {
    const step = MB / 10;
    const whole = Math.floor(bytes / step);
    const rest = bytes - whole * step;
    const tenths = rest * 2 >= step ? whole + 1 : whole;
    return ONE_DECIMAL.format(tenths / 10);
  }

  function duration(seconds) {
    if (seconds < 60) {
      return `${seconds} s`;
    }
    const minutes = Math.floor(seconds / 60 + 0.5);
    if (minutes < 60) {
      return `${minutes} min`;
    }
    const hours = Math.floor(minutes / 60);
    return `${hours} h ${String(minutes % 60).padStart(2, "0")}`;
  }

  function balanceText(eclats) {
    return eclats === null || eclats === undefined ? "" : COUNT.format(eclats);
  }

  function showScreen() {
    const signedIn = profile !== null;
    el.loginScreen.hidden = signedIn;
    el.homeScreen.hidden = !signedIn;
    el.accountBar.hidden = !signedIn;
    el.logout.hidden = !signedIn;
    if (signedIn) {
      const balance = balanceText(profile.eclats);
      el.accountName.textContent = profile.username;
      el.welcomeName.textContent = profile.username;
      el.accountEclats.hidden = balance === "";
      el.accountEclatsValue.textContent = balance;
      el.welcomeEclats.textContent = balance === "" ? "—" : balance;
    } else if (el.username.value !== "") {
      el.password.focus();
    } else {
      el.username.focus();
    }
    refreshPlay();
  }

  function refreshPlay() {
    const ready = update !== null && update.phase === "ready";
    setDisabled(el.play, !(ready && !launching && profile !== null));
    if (!ready) {
      el.play.title = "Le jeu se met à jour.";
    } else if (profile === null) {
      el.play.title = "Connectez-vous pour jouer.";
    } else {
      el.play.title = "";
    }
  }

  function progressDetail(next) {
    const phase = next.phase;
    if ((phase === "downloading" || phase === "launcher") && next.total > 0) {
      let detail = `${megabytes(next.done)} sur ${megabytes(next.total)} Mo`;
      if (next.speed > 0) {
        detail += `${SEPARATOR}${megabytes(next.speed)} Mo/s`;
      }
      if (next.etaSecs !== null && next.etaSecs !== undefined && next.etaSecs !== 0) {
        detail += `${SEPARATOR}${duration(next.etaSecs)} restantes`;
      }
      return detail;
    }
    if (phase === "scanning" && next.filesTotal > 0) {
      return `${COUNT.format(next.filesDone)} sur ${COUNT.format(next.filesTotal)} fichiers`;
    }
    if (phase === "ready" && next.version !== null && next.version !== undefined && next.version !== "") {
      return `Version ${next.version}`;
    }
    return "";
  }

  function showUpdate(next) {
    update = next;
    const phase = next.phase;
    const failed = phase === "failed";

    if (failed) {
      setText(el.updateText, next.message === null || next.message === undefined ? PHASES.failed : next.message);
    } else {
      setText(el.updateText, PHASES[phase]);
    }
    el.updateText.classList.toggle("error", failed);

    el.updateDetail.textContent = progressDetail(next);

    let fraction = 0;
    if (phase === "ready") {
      fraction = 1;
    } else if (next.total > 0) {
      fraction = Math.min(next.done / next.total, 1);
    }
    el.updateFill.style.transform = `scaleX(${fraction})`;
    el.updateFill.classList.toggle("failed", failed);
    el.updateFill.classList.toggle(
      "moving",
      phase === "downloading" || phase === "launcher" || phase === "scanning",
    );
    el.updateFill.parentElement.setAttribute("aria-valuenow", String(Math.round(fraction * 100)));

    // Hidden, the focused "Réessayer" would drop the focus to the document: the status line
    // takes it and tells what the new update does.
    const retryFocused = document.activeElement === el.retry;
    el.retry.hidden = !failed;
    if (retryFocused && !failed) {
      el.updateText.focus();
    }

    const notice = next.launcher;
    if (notice === null || notice === undefined) {
      el.launcherNotice.hidden = true;
    } else {
      const required = notice.required === true;
      el.launcherNotice.hidden = false;
      el.launcherNotice.classList.toggle("required", required);
      setText(
        el.launcherNoticeText,
        required
          ? `Ce lanceur est trop ancien : téléchargez la version ${notice.latest}.`
          : `Une nouvelle version du lanceur est disponible (${notice.latest}).`,
      );
    }

    const running = phase !== "ready" && !failed;
    setDisabled(el.verify, running);
    setDisabled(el.folderChange, running);

    refreshPlay();
  }

  async function startUpdate(full) {
    try {
      await velmora.invoke("update", { full });
    } catch (error) {
      showUpdate({
        phase: "failed",
        done: 0,
        total: 0,
        filesDone: 0,
        filesTotal: 0,
        speed: 0,
        etaSecs: null,
        message: errorText(error),
      });
    }
  }

  function handle(error, element) {
    if (error !== null && error !== undefined && error.kind === "signedOut") {
      profile = null;
      showScreen();
      showMessage(el.loginMessage, errorText(error));
    } else {
      showMessage(element, errorText(error));
    }
  }

  // A published date names a day; it is shown for that day at local noon, so
  // that no time zone moves it. A date that names no real day (a 30 February)
  // is shown as published rather than as some other day.
  function newsDateText(date) {
    const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(date));
    if (parts !== null) {
      const year = Number(parts[1]);
      const month = Number(parts[2]) - 1;
      const day = Number(parts[3]);
      const noon = new Date(2000, 0, 1, 12, 0, 0);
      noon.setFullYear(year, month, day);
      if (noon.getFullYear() === year && noon.getMonth() === month && noon.getDate() === day) {
        return NEWS_DATE.format(noon);
      }
    }
    return String(date);
  }

  function newsItem(item) {
    const entry = document.createElement("li");

    const head = document.createElement("div");
    head.className = "news-head";
    if (item.etiquette !== undefined && item.etiquette !== null && item.etiquette !== "") {
      const tag = document.createElement("span");
      tag.className = "news-tag";
      tag.textContent = item.etiquette;
      head.append(tag);
    }
    const time = document.createElement("time");
    time.dateTime = item.date;
    time.textContent = newsDateText(item.date);
    head.append(time);

    const title = document.createElement("h3");
    title.textContent = item.titre;
    const text = document.createElement("p");
    text.textContent = item.texte;

    entry.append(head, title, text);
    return entry;
  }

  async function loadNews() {
    let items;
    try {
      items = await velmora.invoke("news");
    } catch {
      items = null;
    }
    const missing = items === null || items === undefined;
    const list = missing ? [] : items;
    el.newsList.replaceChildren(...list.map(newsItem));
    el.newsEmpty.hidden = list.length > 0;
    if (list.length > 0) {
      el.newsEmpty.textContent = "";
    } else {
      el.newsEmpty.textContent = missing
        ? "Les nouvelles n’ont pas pu être chargées."
        : "Aucune nouvelle pour l’instant.";
    }
  }

  async function signIn(event) {
    event.preventDefault();
    const username = el.username.value.trim();
    const password = el.password.value;
    if (username === "") {
      el.username.focus();
      return;
    }
    if (password === "") {
      el.password.focus();
      return;
    }

    setBusy(el.login, true);
    el.password.removeAttribute("aria-invalid");
    showMessage(el.loginMessage, "");
    el.loginSubmit.textContent = "Connexion…";

    let failed = false;
    try {
      const account = await velmora.invoke("connect", {
        username,
        password,
        remember: el.remember.checked,
      });
      profile = account;
      try {
        localStorage.setItem(REMEMBERED_USERNAME, account.username);
      } catch {
        // Without storage the name is simply not kept.
      }
      showMessage(el.homeMessage, "");
      showScreen();
    } catch (error) {
      failed = true;
      el.password.setAttribute("aria-invalid", "true");
      showMessage(el.loginMessage, errorText(error));
    }

    el.password.value = "";
    el.loginSubmit.textContent = "Se connecter";
    setBusy(el.login, false);
    if (failed) {
      el.password.focus();
    } else {
      el.homeTitle.focus();
    }
  }

  function trackCapsLock(event) {
    el.caps.hidden = !(typeof event.getModifierState === "function" && event.getModifierState("CapsLock"));
    describePassword();
  }

  async function play() {
    launching = true;
    refreshPlay();
    showMessage(el.homeMessage, "Le jeu s’ouvre…", false);
    try {
      await velmora.invoke("play");
    } catch (error) {
      launching = false;
      refreshPlay();
      handle(error, el.homeMessage);
      return;
    }
    setTimeout(() => {
      launching = false;
      refreshPlay();
      showMessage(el.homeMessage, "");
    }, PLAY_COOLDOWN_MS);
  }

  async function openLink(link) {
    try {
      await velmora.invoke("open_link", { link });
    } catch (error) {
      showMessage(profile !== null ? el.homeMessage : el.loginMessage, errorText(error));
    }
  }

  function openSettings() {
    showMessage(el.settingsMessage, "");
    el.settings.showModal();
  }

  async function changeFolder() {
    let change;
    try {
      change = await velmora.invoke("choose_install_dir");
    } catch (error) {
      showMessage(el.settingsMessage, errorText(error));
      return;
    }
    if (change === null || change === undefined) {
      return;
    }
    el.installDir.textContent = change.installDir;
    showMessage(
      el.settingsMessage,
      change.moved ? "Le jeu a été déplacé dans ce dossier." : "Le jeu va s’installer dans ce dossier.",
      false,
    );
    await startUpdate(false);
  }

  async function openFolder() {
    try {
      await velmora.invoke("open_install_dir");
    } catch (error) {
      showMessage(el.settingsMessage, errorText(error));
    }
  }

  function verifyFiles() {
    el.settings.close();
    startUpdate(true);
  }

  async function signOut() {
    el.settings.close();
    try {
      await velmora.invoke("disconnect");
    } catch {
      // The page signs out locally even when the site cannot be told.
    }
    profile = null;
    showMessage(el.loginMessage, "");
    showScreen();
  }

  async function start() {
    try {
      const remembered = localStorage.getItem(REMEMBERED_USERNAME) ?? "";
      el.username.value = remembered;
      el.remember.checked = remembered !== "";
    } catch {
      // Storage unusable: nothing to restore.
    }

    await velmora.listen("maj", (event) => showUpdate(event.payload));

    const overview = await velmora.invoke("overview");
    el.installDir.textContent = overview.installDir;
    el.launcherVersion.textContent = overview.version;
    el.insecure.hidden = overview.insecure !== true;
    showUpdate(overview.update);

    startUpdate(false);
    loadNews();

    try {
      profile = (await velmora.invoke("restore")) ?? null;
    } catch (error) {
      profile = null;
      showMessage(el.loginMessage, errorText(error));
    }

    showScreen();
  }

  el.login.addEventListener("submit", signIn);
  el.password.addEventListener("keydown", trackCapsLock);
  el.password.addEventListener("keyup", trackCapsLock);
  el.password.addEventListener("blur", () => {
    el.caps.hidden = true;
    describePassword();
  });
  onActivate(el.play, play);
  el.retry.addEventListener("click", () => startUpdate(false));
  for (const button of document.querySelectorAll("[data-link]")) {
    button.addEventListener("click", () => openLink(button.dataset.link));
  }
  el.settingsOpen.addEventListener("click", openSettings);
  onActivate(el.folderChange, changeFolder);
  el.folderOpen.addEventListener("click", openFolder);
  onActivate(el.verify, verifyFiles);
  el.logout.addEventListener("click", signOut);

  start();
})();
