import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { loadEngineModule } from './engine/engineModule';
import { App } from './shell/App';
import './shell/tokens.css';
import './shell/shell.css';

// The engine module downloads and compiles while the page renders; the editor
// screen's bridge takes the same load when it starts. A failed load is
// forgotten, and the bridge tries again and reports it.
loadEngineModule().catch(() => undefined);

const root = document.getElementById('root');
if (!root) throw new Error('The page has no #root element');

createRoot(root).render(
  <StrictMode>
    <BrowserRouter>
      <App />
    </BrowserRouter>
  </StrictMode>,
);
