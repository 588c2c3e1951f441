// The served page's link to the server that served it: requests carry the page's token, and the
// stream's first event names the server's run, so that states come only from this page's own run
// and another program that took the port after the server ended is sent nothing.
export class ServerLink {
  // link: { token, token_header, run } from the page; status(text) tells the user how the link is.
  constructor(link, { onState, status }) {
    this.link = link;
    this.onState = onState;
    this.status = status;
    this.ownServer = true;
    this.confirmed = false;
    this.events = null;
  }

  async send(path, body) {
    if (!this.ownServer || !this.confirmed) {
      throw new Error(this.ownServer ? 'the page is not connected to its server now; wait for it to connect again'
        : 'the server that served this page has ended: start it again and open the address it prints');
    }
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', [this.link.token_header]: this.link.token },
      body: JSON.stringify(body),
    });
    if (!response.ok) {
      let reason = `${response.status}`;
      try { reason = (await response.json()).error || reason; } catch { /* the status says it */ }
      // A server started again has a token of its own.
      if (response.status === 403 && /token/.test(reason)) reason += ': the server was started again, reload the page';
      const error = new Error(reason);
      error.stale = response.status === 409 && /changed on disk/.test(reason);
      throw error;
    }
    return response;
  }

  // The state as it is now, outside the stream.
  async rows() {
    const response = await fetch('rows');
    if (!response.ok) throw new Error(`${response.status}`);
    return response.json();
  }

  // A stream refused (the server serves so many) is asked for again; a server gone is told.
  listen() {
    this.confirmed = false;
    const events = new EventSource('events');
    this.events = events;
    events.addEventListener('run', (event) => {
      this.confirmed = event.data === this.link.run;
      if (!this.confirmed) {
        events.close();
        this.ownServer = false;
        this.status('Live: another program answers at this address now; the server that served this page has ended');
      }
    });
    events.addEventListener('state', (event) => { if (this.confirmed) this.onState(JSON.parse(event.data)); });
    events.addEventListener('error', async () => {
      this.confirmed = false;
      if (!this.ownServer) return;
      if (events.readyState !== EventSource.CLOSED) {
        this.status('Live: the server is gone; the page shows the last rows it sent');
        return;
      }
      // The stream was refused, not lost: while the server answers, it has as many pages as it
      // serves; ask again in a while.
      const answer = await fetch('rows').catch(() => null);
      if (answer?.ok) {
        this.status('Live: the server has as many pages open as it serves; trying again…');
        setTimeout(() => this.listen(), 2000);
      } else if (answer?.status === 403) {
        this.status('Live: the server was started again: open the address it prints');
      } else {
        this.status('Live: the server is gone; the page shows the last rows it sent');
      }
    });
  }
}
