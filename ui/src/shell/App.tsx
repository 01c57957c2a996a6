import { Navigate, Route, Routes } from 'react-router';
import { EditorScreen } from '../workspace/EditorScreen';

/**
 * The route table. "/" and "/new" are the local editor; every path the UI does not know leads back to "/",
 * replacing the history entry.
 */
export function App() {
  return (
    <Routes>
      <Route path="/" element={<EditorScreen />} />
      <Route path="/new" element={<EditorScreen />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
