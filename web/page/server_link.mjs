// The served page's link to the server that served it: requests carry the page's token, and the
// stream's first event names the server's run, so that states come only from this page's own run
// and another program that took the port after the server ended is sent nothing.
//
// Rows come as blocks of numbers (row_table.mjs), not as text: a state's event carries the rest of
// the state and the id of its rows, which the link then fetches unless it holds them; a play's
// reply carries only the rows that differ from those the link holds.
import { RowTable } from './row_table.mjs';

const kBlockType = 'application/octet-stream';

export class ServerLink {
  // link: { token, token_header, run } from the page; status(text) tells the user how the link is;
  // onState(state) takes each new state, its rows as state.table.
  constructor(link, { onState, status }) {
    this.link = link;
    this.onState = onState;
    this.status = status;
    this.ownServer = true;
    this.confirmed = false;
    this.events = null;
    // The rows the page holds and the server's id for them (0: none it knows).
    this.table = null;
    this.rowsId = 0;
    this.states = Promise.resolve();
  }

  // The rows the page shows, as the server named them.
  hold(table, rowsId) {
    this.table = table;
    this.rowsId = table?.fromBlock ? rowsId : 0;
  }

  // A reply's block as a state: its head, and its rows (merged into those it was told against).
  #taken(bytes, base) {
    const block = RowTable.readBlock(bytes);
    const { head } = block;
    const partial = head.rows_base !== undefined && head.rows_base !== null;
    const table = partial ? base.merged(block) : block.rows;
    this.hold(table, head.rows_id);
    // `changed`: the runs of rows ([first, end) each) in which `table` differs from `base`, when
    // it was made from it.
    return { ...head, table, base: partial ? base : null, changed: block.runs };
  }

  // Plays keys: the reply as a state, the rows those the module played.
  async play(body) {
    const base = this.table;
    const asked = this.rowsId !== 0 ? { ...body, rows_base: this.rowsId } : body;
    const response = await this.send('play', asked, kBlockType);
    return this.#taken(await response.arrayBuffer(), base);
  }

  async send(path, body, accept = 'application/json') {
    if (!this.ownServer || !this.confirmed) {
      throw new Error(this.ownServer ? 'the page is not connected to its server now; wait for it to connect again'
        : 'the server that served this page has ended: start it again and open the address it prints');
    }
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: accept, [this.link.token_header]: this.link.token },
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

  // The state as it is now, outside the stream, its rows whole.
  async rows() {
    const response = await fetch('rows', { headers: { Accept: kBlockType } });
    if (!response.ok) throw new Error(`${response.status}`);
    return this.#taken(await response.arrayBuffer(), null);
  }

  // A state from the stream, with the rows it names: those held, or fetched (which may be newer).
  async #stateOf(state) {
    if (!state.data || state.rows_id === this.rowsId) return { ...state, table: this.table };
    return this.rows();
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
    // One state at a time, in order: a fetch of rows finishes before the next state is looked at.
    events.addEventListener('state', (event) => {
      if (!this.confirmed) return;
      const state = JSON.parse(event.data);
      this.states = this.states.then(async () => {
        if (!this.confirmed) return;
        try {
          this.onState(await this.#stateOf(state));
        } catch (error) {
          this.status(`Live: the new rows could not be read: ${error.message}`);
        }
      });
    });
    events.addEventListener('error', async () => {
      this.confirmed = false;
      if (!this.ownServer) return;
      if (events.readyState !== EventSource.CLOSED) {
        this.status('Live: the server is gone; the page shows the last rows it sent');
        return;
      }
      // The stream was refused, not lost: while the server answers, it has as many pages as it
      // serves; ask again in a while.
      const answer = await fetch('rows', { headers: { Accept: kBlockType } }).catch(() => null);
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
